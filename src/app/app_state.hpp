// The one record of shared state, created at start and shared by every
// command and the realtime task. Each value is reached through its
// `Guarded`: `snapshot()` copies it, `update(f)` changes it, each under its
// own lock for that call only, so no lock is held across a request or
// another lock.
//
// Lock order: session_changes, then settings, then session_token, then
// session_user_id, then ws_task. Only connection_snapshot holds more than one
// of the values' locks, and takes the three together (`read_together`);
// inside `session_changes` the others are taken one at a time.
// `renewals` shares one session renewal among everyone who finds the token
// spent while it runs; its mutex guards only its waiters, never a request.
// `friend_ids` (the friends whose presence the realtime connection
// follows) keeps its own lock, never held with another.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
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

// The order of the changes of who is signed in. A sign-in and a sign-out
// (the settings' refresh token, the session token, the user id and the
// realtime connection) happen inside `change`, which counts the generation
// up. Work that began under one session and stores its outcome later (a
// renewal's tokens, a restore, a profile's user id, a game started with the
// session) does so inside `if_current`, only while that generation still
// holds: a sign-out or another sign-in meanwhile has the last word, also
// when the same player signed in again. Nothing inside waits on the network.
class SessionChanges {
 public:
  using Generation = std::uint64_t;

  // Runs f() and counts the generation up when it answers true (a session
  // stored or dropped); answers what f answers.
  template <class F>
  auto change(F&& f) {
    std::lock_guard lock(mutex_);
    auto outcome = std::forward<F>(f)();
    if (static_cast<bool>(outcome)) ++generation_;
    return outcome;
  }

  // Runs f() only while `generation` is still the current one; answers
  // whether it ran.
  template <class F>
  bool if_current(Generation generation, F&& f) {
    return run_if_current(generation, false, std::forward<F>(f));
  }

  // A change (f() and the count up) only while `generation` is still the
  // current one; answers whether it ran.
  template <class F>
  bool change_if_current(Generation generation, F&& f) {
    return run_if_current(generation, true, std::forward<F>(f));
  }

  bool is_current(Generation generation) const {
    std::lock_guard lock(mutex_);
    return generation == generation_;
  }

  // Runs f(generation) with no change in between: what f reads belongs to
  // that generation.
  template <class F>
  auto read(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(generation_);
  }

 private:
  template <class F>
  bool run_if_current(Generation generation, bool count_up, F&& f) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return false;
    std::forward<F>(f)();
    if (count_up) ++generation_;
    return true;
  }

  mutable std::mutex mutex_;
  Generation generation_ = 0;
};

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
  SessionChanges session_changes;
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

// The session as it stood at one instant, with its generation: what a
// renewal, a restore or a launch starts from.
struct SessionStart {
  SessionChanges::Generation generation = 0;
  PersistedState settings;
  std::string session_token;
};

SessionStart session_start(AppState& state);

struct SessionCredentials {
  std::string server_url;
  std::string session_token;
};

// The server address and session token, or "Nicht angemeldet." when the
// session token is empty (a token of blanks counts as present).
Result<SessionCredentials> require_session(AppState& state);

inline constexpr const char* kNotSignedIn = "Nicht angemeldet.";

}  // namespace vb
