// The one record of shared state, created at start and shared by every
// command and the realtime task. Each value is reached through its
// `Guarded`: `snapshot()` copies it, `update(f)` changes it, each under its
// own lock for that call only, so no lock is held across a request or
// another lock.
//
// Lock order: settings, then session_token, then session_user_id. Only
// connection_snapshot holds more than one, and takes the three together
// (`read_together`); ws_task's lock is never held with another.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "app/persisted_state.hpp"
#include "base/guarded.hpp"
#include "base/result.hpp"
#include "base/task_handle.hpp"

namespace vb {

namespace http { class Client; }

struct AppState {
  std::shared_ptr<http::Client> http;
  Guarded<PersistedState> settings;
  Guarded<std::string> session_token;
  Guarded<std::string> session_user_id;
  Guarded<std::optional<std::shared_ptr<TaskHandle>>> ws_task;
};

struct ConnectionSnapshot {
  std::string server_url;
  std::string server_key;
  std::string session_token;
  std::string session_user_id;
};

// Copies of the connection values taken at one instant under the three locks.
ConnectionSnapshot connection_snapshot(AppState& state);

struct SessionCredentials {
  std::string server_url;
  std::string session_token;
};

// The server address and session token, or "Nicht angemeldet." when the
// session token is empty (a token of blanks counts as present).
Result<SessionCredentials> require_session(AppState& state);

inline constexpr const char* kNotSignedIn = "Nicht angemeldet.";

}  // namespace vb
