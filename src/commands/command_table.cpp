// The page's commands: one line each, binding the name to its handler with
// the handler's arguments in order (shell arguments first, then the page's
// keys). Lines made with missing_inline/missing_task stand for handlers that
// are not part of the launcher yet: they check the arguments and then fail
// with "<name> ist noch nicht verfügbar".
#include <algorithm>
#include <array>

#include "app/dispatcher.hpp"
#include "commands/content_commands.hpp"
#include "commands/game_commands.hpp"
#include "commands/launch_commands.hpp"
#include "commands/session_commands.hpp"
#include "commands/settings_commands.hpp"

namespace vb::dispatch {

namespace {

using namespace commands;

constexpr auto kTable = [] {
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
      missing_task<"set_avatar", State, Text<"avatar">>(),
      missing_task<"set_world_join_mode", State, Text<"mode">>(),
      // Friends and notifications.
      missing_task<"list_friends", State>(),
      missing_task<"lookup_uid", State, Text<"query">>(),
      missing_task<"add_friend", State, Text<"query">>(),
      missing_task<"accept_friend", State, Text<"userId">>(),
      missing_task<"remove_friend", State, Text<"userId">>(),
      missing_task<"fetch_notifications", State>(),
      missing_task<"dismiss_notification", State, Text<"notificationId">>(),
      // Co-op.
      missing_task<"coop_invite_friend", State, Text<"targetUserId">>(),
      missing_task<"coop_request_join", State, Text<"hostUserId">, Text<"hostUid">, Text<"roomCode">>(),
      missing_task<"coop_respond_join_request", State, Text<"requesterUserId">, Flag<"accept">,
                   Text<"notificationId">>(),
      missing_task<"coop_resolve_code", State, Text<"roomCode">>(),
      // Administration.
      missing_task<"admin_set_role", State, Text<"target">, Text<"role">>(),
      missing_task<"admin_set_ban", State, Text<"target">, Flag<"banned">, Text<"reason">>(),
      missing_task<"admin_list_security_events", State>(),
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
  return entries;
}();

}  // namespace

std::span<const Entry> table() { return kTable; }

}  // namespace vb::dispatch
