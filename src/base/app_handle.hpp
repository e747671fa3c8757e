// What a command receives as the application handle: the way to push events
// to the page and the runtime its work runs on. The window implements it;
// tests use a recording fake.
#pragma once
#include <string>
#include <string_view>

namespace vb {

class Runtime;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends one event to the page. The payload is compact JSON text. Events the
  // page has not subscribed to are dropped; delivery failures are ignored.
  // May be called from any thread.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // The asynchronous runtime that runs command tasks and long-lived tasks.
  virtual Runtime& runtime() = 0;
};

}  // namespace vb
