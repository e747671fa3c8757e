// The folders a launcher claims for its whole life at start (see
// base/folder_claim.hpp): the settings folder and the launcher's data folder,
// which holds the game's install. Two launchers that share either would
// overwrite each other's settings or install over each other.
#pragma once
#include <filesystem>
#include <vector>

namespace vb::commands {

// The folders of this environment, each once; one that cannot be determined
// is left out.
std::vector<std::filesystem::path> player_folders();

}  // namespace vb::commands
