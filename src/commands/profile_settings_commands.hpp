// The signed-in player's own profile settings: the avatar picture and who may
// join the player's co-op world. Both send one request, then reload the
// profile and answer the new signed-in view.
#pragma once
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.hpp"
#include "base/app_handle.hpp"
#include "base/result.hpp"
#include "server/session_view.hpp"

namespace vb::commands {

inline constexpr const char* kAvatarLeere = "ellie_leere";
inline constexpr const char* kAvatarLichtung = "ellie_lichtung";

// `avatar` must be one of the two avatar ids exactly (not trimmed, case
// kept), else "Unbekanntes Profilbild."; the session is checked first. Writes
// it as the account's `avatar_url`, then reloads the profile. Changes nothing
// in the managed state.
boost::asio::awaitable<Result<server::SessionView>> set_avatar(AppHandle& app, AppState& state, std::string avatar);

// Sends `mode` trimmed and ASCII lower-cased, whatever it is, to the RPC
// "set_world_join_mode". A reply whose `ok` is not the boolean true fails with
// its `error` text, else "Modus konnte nicht geaendert werden.". After the
// reload the signed-in user id is replaced.
boost::asio::awaitable<Result<server::SessionView>> set_world_join_mode(AppHandle& app, AppState& state, std::string mode);

}  // namespace vb::commands
