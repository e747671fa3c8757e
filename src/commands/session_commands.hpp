// The commands that establish, check and end the session: e-mail sign-in,
// the restore from the stored refresh token, the profile refresh and
// sign-out.
//
// A session is stored only after its profile has loaded, always in the order
// refresh token (settings record and file), session token, user id, then the
// realtime connection; no lock of `AppState` is held across a request.
#pragma once
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.hpp"
#include "base/app_handle.hpp"
#include "base/result.hpp"
#include "server/auth.hpp"
#include "server/session_view.hpp"

namespace vb::commands {

using server::SessionView;

inline constexpr const char* kAccountCreationRefused =
    "Neue Konten koennen im Launcher nicht erstellt werden. Bitte registriere dich auf der Webseite.";

inline constexpr const char* kSessionNotSaved = "Die Anmeldung konnte nicht gespeichert werden: ";

// Stores the token pair of a renewal only while the session it renewed is
// still the current one (`generation` of its SessionStart): the refresh token
// in the settings record and file, then the session token. A sign-out or
// another sign-in meanwhile has the last word; then nothing is stored and it
// answers false. A settings file that cannot be written keeps the tokens in
// memory all the same (the session goes on for this run).
bool store_renewal(AppState& state, SessionChanges::Generation generation, server::AuthTokens tokens);

// Signs in with e-mail and password (`username` is accepted and not used;
// `create` true is refused before anything else). Only after the profile has
// loaded is the session stored: refresh token (settings and file), session
// token, user id, then the realtime connection is started. When the settings
// file cannot be written nothing is stored (a previous session stays) and it
// fails with kSessionNotSaved and the system's text.
boost::asio::awaitable<Result<SessionView>> login_email(AppHandle& app, AppState& state, std::string email,
                                                        std::string password, std::string username, bool create);

// Signs in again from the stored refresh token; the session is stored (and
// the realtime connection started) only while no sign-in or sign-out came
// meanwhile, else it answers the session that holds now. A refresh or profile load
// that the server refuses, or answers unreadably, ends the session and
// answers the logged-out view. One without an answer or with a server error
// (5xx) keeps the stored token and fails with its text (for the refresh
// "Verbindung zu Nakama fehlgeschlagen: …", for the profile the RPC's, or the
// server's own), so the page shows the server as unreachable and tries again
// later.
boost::asio::awaitable<Result<SessionView>> restore_session(AppHandle& app, AppState& state);

// Reloads the profile of the current session. A failure saying that the
// account or session is gone signs the player out, as does a session whose
// renewal the server refused; other failures are answered as they are.
boost::asio::awaitable<Result<SessionView>> refresh_profile(AppHandle& app, AppState& state);

// Reloads the signed-in player's profile (renewing the session when its token
// is spent or refused) and, once it has loaded, stores its user id as the
// signed-in user id while that session is still the current one (else it
// loads the one that holds now). Without a session it fails with
// "Nicht angemeldet."; a failure changes nothing.
boost::asio::awaitable<Result<SessionView>> reload_profile(AppHandle& app, AppState& state);

// Ends the session: clears the stored refresh token (rewriting the settings
// file), the session token and the user id, in that order, then stops the
// realtime connection. Answers the logged-out view of the stored address.
SessionView clear_session(AppHandle& app, AppState& state);

// clear_session for a session the server refused: only while it is still
// the current one (`generation`); answers whether it ended it.
bool clear_session_if_current(AppHandle& app, AppState& state, SessionChanges::Generation generation);

// Command `logout`.
Result<SessionView> logout(AppHandle& app, AppState& state);

}  // namespace vb::commands
