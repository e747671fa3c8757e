// The page's commands: one line each, binding the name to its handler with
// the handler's arguments in order (shell arguments first, then the page's
// keys).
#include <algorithm>
#include <array>

#include "app/dispatcher.hpp"
#include "commands/admin_commands.hpp"
#include "commands/content_commands.hpp"
#include "commands/coop_commands.hpp"
#include "commands/friends_commands.hpp"
#include "commands/game_commands.hpp"
#include "commands/launch_commands.hpp"
#include "commands/notifications_commands.hpp"
#include "commands/profile_settings_commands.hpp"
#include "commands/session_commands.hpp"
#include "commands/settings_commands.hpp"

namespace vb::dispatch {

namespace {

using namespace commands;

// An immediately invoked constexpr lambda builds the table at compile time, with the sort
// included, so it is complete before any command runs. task_command binds the shown handlers that
// return an awaitable, such as read_doc_image and the co-op and admin commands. inline_command
// binds get_changelog and open_external, which return their Result or Status directly. The quoted
// names inside Text, OptText, Flag and Record are the keys read from the page's request.
constexpr auto kTable = [] {
  // std::array deduces its size and element type from the entries, so adding a line needs no count
  // to change. Every entry must have the one type the sort's projection takes as const Entry&.
  std::array entries{
      // Settings and content.
      inline_command<"get_settings", &get_settings, State>(),
      inline_command<"save_settings", &save_settings, App, State, Record<"settings", LauncherConfigView>>(),
      inline_command<"get_server_presets", &get_server_presets>(),
      inline_command<"get_changelog", &get_changelog>(),
      inline_command<"open_external", &open_external, Text<"url">>(),
      task_command<"read_doc_image", &read_doc_image, App, Text<"rel">>(),
      // Session and profile.
      inline_command<"logout", &logout, App, State>(),
      task_command<"restore_session", &restore_session, App, State>(),
      task_command<"refresh_profile", &refresh_profile, App, State>(),
      task_command<"login_email", &login_email, App, State, Text<"email">, Text<"password">, Text<"username">,
                   Flag<"create">>(),
      task_command<"set_avatar", &set_avatar, State, Text<"avatar">>(),
      task_command<"set_world_join_mode", &set_world_join_mode, State, Text<"mode">>(),
      // Friends and notifications.
      task_command<"list_friends", &list_friends, State>(),
      task_command<"lookup_uid", &lookup_uid, State, Text<"query">>(),
      task_command<"add_friend", &add_friend, State, Text<"query">>(),
      task_command<"accept_friend", &accept_friend, State, Text<"userId">>(),
      task_command<"remove_friend", &remove_friend, State, Text<"userId">>(),
      task_command<"fetch_notifications", &fetch_notifications, State>(),
      task_command<"dismiss_notification", &dismiss_notification, State, Text<"notificationId">>(),
      // Co-op.
      task_command<"coop_invite_friend", &coop_invite_friend, State, Text<"targetUserId">>(),
      task_command<"coop_request_join", &coop_request_join, State, Text<"hostUserId">, Text<"hostUid">,
                   Text<"roomCode">>(),
      task_command<"coop_respond_join_request", &coop_respond_join_request, State, Text<"requesterUserId">,
                   Flag<"accept">, Text<"notificationId">>(),
      task_command<"coop_resolve_code", &coop_resolve_code, State, Text<"roomCode">>(),
      // Administration.
      task_command<"admin_set_role", &admin_set_role, State, Text<"target">, Text<"role">>(),
      task_command<"admin_set_ban", &admin_set_ban, State, Text<"target">, Flag<"banned">, Text<"reason">>(),
      task_command<"admin_list_security_events", &admin_list_security_events, State>(),
      // The game.
      task_command<"launch_game", &launch_game, App, State>(),
      task_command<"launch_host_coop", &launch_host_coop, App, State, OptText<"worldName">, OptText<"joinMode">>(),
      task_command<"launch_join_match", &launch_join_match, App, State, Text<"matchId">, OptText<"roomCode">,
                   OptText<"worldName">>(),
      task_command<"launch_join_code", &launch_join_code, App, State, Text<"roomCode">>(),
      task_command<"game_running", &game_running, State>(),
      task_command<"get_game_status", &get_game_status, State>(),
      task_command<"install_game_update", &install_game_update, App, State>(),
  };
  // Looked up by length first (see find).
  std::ranges::sort(entries, {}, [](const Entry& e) { return e.name.size(); });
  // Entries are ordered by name length only, for example "logout" (6 bytes) before "get_settings"
  // (12). std::ranges::sort is not stable, so names of equal length keep no promised order among
  // themselves. The lookup must not depend on that order.
  return entries;
}();

}  // namespace

// Hands out a view of the table without copying it. The span stays valid for the whole program
// because kTable has static storage.
std::span<const Entry> table() { return kTable; }

}  // namespace vb::dispatch
