/*
 * Turns a launch mode into the game's argument list, with one visitor lambda per alternative.
 * Optional values pass through add_if_given, which drops absent or blank ones.
 */
#include "game/launch_mode.hpp"

#include <string_view>

#include "base/text.hpp"

namespace vb::game {

namespace {

// Merges the lambdas into one callable so that std::visit picks the overload for the held
// alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// "--name=value" with the value trimmed, only when the value is given and
// not blank.
void add_if_given(std::vector<std::string>& args, std::string_view flag, const std::optional<std::string>& value) {
  if (!value) return;
  const std::string_view trimmed = text::trim(*value);
  if (trimmed.empty()) return;
  args.push_back(std::string(flag) + "=" + std::string(trimmed));
}

}  // namespace

std::vector<std::string> launch_arguments(const LaunchMode& mode) {
  return std::visit(
      Overloaded{
          [](const Solo&) { return std::vector<std::string>{}; },
          [](const HostCoop& m) {
            std::vector<std::string> args{"--", "--host-coop"};
            add_if_given(args, "--world-name", m.world_name);
            add_if_given(args, "--join-mode", m.join_mode);
            return args;
          },
          [](const JoinMatch& m) {
            // The match id is not optional, so this flag is always emitted, even with a blank id.
            std::vector<std::string> args{"--", "--join-match=" + std::string(text::trim(m.match_id))};
            add_if_given(args, "--room-code", m.room_code);
            add_if_given(args, "--world-name", m.world_name);
            return args;
          },
          [](const JoinCode& m) {
            // A room code of " ab12 " becomes "--join-code=AB12".
            return std::vector<std::string>{"--", "--join-code=" + text::ascii_upper(text::trim(m.room_code))};
          },
      },
      mode);
}

}  // namespace vb::game
