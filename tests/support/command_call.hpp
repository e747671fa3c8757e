// One page command through the dispatcher, as the shell delivers it: the
// answer (JSON, or the error text) that comes back through the reply.
#pragma once
#include <string>

#include "app/app_state.hpp"
#include "base/app_handle.hpp"
#include "base/json/value.hpp"

namespace vb::test {

struct CommandAnswer {
  bool ok = false;
  std::string text;  // JSON on success, the error text otherwise
};

// Dispatches the call and waits up to 30 s for its answer; a name that is no
// command or an answer that does not come is a test failure.
CommandAnswer call_command(AppHandle& app, AppState& state, std::string command, json::Value args);

}  // namespace vb::test
