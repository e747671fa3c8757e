#include "commands/player_folders.hpp"

#include "app/settings_file.hpp"
#include "game/locations.hpp"

namespace vb::commands {

namespace fs = std::filesystem;

std::vector<fs::path> player_folders() {
  std::vector<fs::path> folders;
  if (auto settings = settings_file_path()) folders.push_back(settings->parent_path());
  if (auto install = game::game_install_dir()) {
    // One folder named twice would be busy with this launcher's own lock.
    std::error_code ec;
    const fs::path data = fs::weakly_canonical(install->parent_path(), ec);
    if (folders.empty() || data != fs::weakly_canonical(folders.front(), ec)) folders.push_back(install->parent_path());
  }
  return folders;
}

}  // namespace vb::commands
