// The one record of shared state, created at start and shared by every
// command and the realtime task. Each value is reached through its
// `Guarded`: `snapshot()` copies it, `update(f)` changes it, each under its
// own lock for that call only, so no lock is held across a request or
// another lock.
//
// Lock order: settings, then session_token, then session_user_id. Only
// connection_snapshot holds more than one, and takes the three together
// (`read_together`); ws_task's lock is never held with another.
// `renewals` shares one session renewal among everyone who finds the token
// spent while it runs; its mutex guards only its waiters, never a request.
// `friend_ids` (the friends whose presence the realtime connection
// follows) keeps its own lock, never held with another.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/persisted_state.hpp"
#include "base/guarded.hpp"
#include "base/single_flight.hpp"
#include "base/result.hpp"
#include "base/task_handle.hpp"
#include "base/watched.hpp"

namespace vb {

namespace http { class Client; }

// What one renewal of the session came to (commands/session_renewal).
struct SessionRenewal {
  enum class Outcome : std::uint8_t {
    Renewed,  // `session_token` is the new token
    Gone,     // the server refused the refresh token: signed out
    Kept,     // no answer, a server error or no refresh token: go on with the old token
  };
  Outcome outcome = Outcome::Kept;
  std::string session_token;  // the token to go on with; empty when Gone
};

struct AppState {
  std::shared_ptr<http::Client> http;
  Guarded<PersistedState> settings;
  Guarded<std::string> session_token;
  Guarded<std::string> session_user_id;
  Guarded<std::optional<std::shared_ptr<TaskHandle>>> ws_task;
  SingleFlight<SessionRenewal> renewals;
  // The friends as list_friends last answered them, for the realtime
  // connection to follow; emptied when a session is stored or dropped.
  std::shared_ptr<Watched<std::vector<std::string>>> friend_ids =
      std::make_shared<Watched<std::vector<std::string>>>();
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
