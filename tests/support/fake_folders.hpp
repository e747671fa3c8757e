// Points the launcher's own folder and its working folder (where the game
// and a developer's project folder are looked for) at test folders for the
// lifetime of the object.
#pragma once
#include <optional>
#include <utility>

#include "game/locations.hpp"

namespace vb::test {

class FakeFolders {
 public:
  FakeFolders(std::optional<game::Path> launcher, std::optional<game::Path> working)
      : previous_(game::set_process_folders({
            .launcher_dir = [launcher] { return launcher; },
            .working_dir = [working] { return working; },
        })) {}
  ~FakeFolders() { game::set_process_folders(std::move(previous_)); }
  FakeFolders(const FakeFolders&) = delete;
  FakeFolders& operator=(const FakeFolders&) = delete;

 private:
  game::ProcessFolders previous_;
};

}  // namespace vb::test
