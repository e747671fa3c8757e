// What a launch asks of the game: play alone, open a co-op world as its host,
// join a world by its match id or by its room code. The texts are exactly
// what the page sent; an optional one is absent when the page left it out.
#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vb::game {

struct Solo {};

struct HostCoop {
  std::optional<std::string> world_name;
  std::optional<std::string> join_mode;
};

struct JoinMatch {
  std::string match_id;
  std::optional<std::string> room_code;
  std::optional<std::string> world_name;
};

struct JoinCode {
  std::string room_code;
};

using LaunchMode = std::variant<Solo, HostCoop, JoinMatch, JoinCode>;

// The command line a new game process gets for the mode, one entry per
// argument: nothing for Solo; otherwise "--" first, then the mode's flag and
// its trimmed values (blank optional values left out, the room code of
// JoinCode upper-cased).
std::vector<std::string> launch_arguments(const LaunchMode& mode);

}  // namespace vb::game
