// The folders beside the install folder during an update, the swap that
// makes the staging folder the install folder, and the clean-up of what an
// interrupted run left behind. At every moment, a crash included, the
// install folder holds one whole version.
#pragma once
#include <filesystem>

#include "base/result.hpp"

namespace vb::game {

using Path = std::filesystem::path;

// All four side by side in the install folder's parent.
struct UpdateFolders {
  Path install;  // …/Vellumbrook/game
  Path staging;  // …/Vellumbrook/game_staging: the new version is unpacked here
  Path archive;  // …/Vellumbrook/game_staging.download.zip: the download
  Path backup;   // …/Vellumbrook/game.backup: the old version during the swap
};

// "game_staging" beside the install folder, or "Konnte lokalen
// Installationspfad (%LOCALAPPDATA%) nicht bestimmen." without an install
// folder, or "Ungueltiger Installationspfad." when it has no parent.
Result<Path> staging_dir();

// The archive and backup paths for an install and staging folder.
UpdateFolders update_folders(Path install, Path staging);

// What an earlier run may have left: when the install folder is missing
// but a backup exists (a swap cut short between its two renames), the
// backup becomes the install folder again; then the backup, the staging
// folder and the download are removed. Failures are ignored.
void clear_leftovers(const UpdateFolders& folders);

// Removes the download and the staging folder of a run that failed;
// failures are ignored. The install folder and a backup are never touched.
void discard_unfinished(const UpdateFolders& folders);

// Makes the complete staging folder the install folder and removes the old
// version. Where the file system can, both folders trade places in one
// step; otherwise the old install is renamed to the backup folder first and
// renamed back when the new version cannot take its place. Errors:
// "Bestehende Installation ist gesperrt (bitte Spiel schliessen): {}" (the
// old install cannot be moved), "Konnte neue Version nicht aktivieren: {}".
Status swap_in_staging(const UpdateFolders& folders);

}  // namespace vb::game
