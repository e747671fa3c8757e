/*
 * Moves a complete staging folder into the install folder's place, and clears what an interrupted
 * run left. update_folders derives the archive and backup paths. clear_leftovers runs before a
 * download, discard_unfinished after a failed run, and swap_in_staging last. The swap tries an
 * atomic exchange of both folders first. Otherwise it uses two renames, with the old version
 * parked at the backup path; install checkpoints are reached between the steps.
 */
#include "game/install_swap.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/file_output.hpp"
#include "game/install_checkpoint.hpp"
#include "game/locations.hpp"

namespace vb::game {

namespace fs = std::filesystem;

namespace {

// True when something (a link included) is at the path.
bool present(const Path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as present.
  return fs::exists(fs::symlink_status(path, ec));
}

void remove_quietly(const Path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// The file system cannot trade two names in one step.
bool exchange_unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

std::string locked_text(int err) { return "Bestehende Installation ist gesperrt (bitte Spiel schliessen): " + os_error(err); }

}  // namespace

Result<Path> staging_dir() {
  const auto install = game_install_dir();
  if (!install) return fail("Konnte lokalen Installationspfad (%LOCALAPPDATA%) nicht bestimmen.");
  const Path parent = install->parent_path();
  // A root path is its own parent, so it is refused like an empty one.
  if (parent.empty() || parent == *install) return fail("Ungueltiger Installationspfad.");
  return parent / "game_staging";
}

UpdateFolders update_folders(Path install, Path staging) {
  Path archive = staging;
  // The staging path has no extension to replace, so "game_staging" becomes
  // "game_staging.download.zip"; likewise "game" becomes "game.backup".
  archive.replace_extension("download.zip");
  Path backup = install;
  backup.replace_extension("backup");
  return {std::move(install), std::move(staging), std::move(archive), std::move(backup)};
}

void clear_leftovers(const UpdateFolders& folders) {
  if (!present(folders.install) && present(folders.backup)) {
    // A swap stopped after the old install was moved aside: bring it back.
    std::error_code ec;
    fs::rename(folders.backup, folders.install, ec);
  }
  // The backup is removed only while an install folder exists, so it is never deleted while it is
  // the only copy.
  if (present(folders.install)) remove_quietly(folders.backup);
  discard_unfinished(folders);
}

void discard_unfinished(const UpdateFolders& folders) {
  remove_quietly(folders.archive);
  remove_quietly(folders.staging);
}

Status swap_in_staging(const UpdateFolders& folders) {
  remove_quietly(folders.archive);
  if (present(folders.install)) remove_quietly(folders.backup);
  reach(InstallPoint::BeforeSwap);

  bool moved_aside = false;
  if (present(folders.install)) {
    if (::renameat2(AT_FDCWD, folders.staging.c_str(), AT_FDCWD, folders.install.c_str(), RENAME_EXCHANGE) == 0) {
      // The new version is in place; the old one now has the staging name.
      reach(InstallPoint::OldMovedAside);
      std::error_code ec;
      fs::rename(folders.staging, folders.backup, ec);
      reach(InstallPoint::NewActivated);
      remove_quietly(ec ? folders.staging : folders.backup);
      return {};
    }
    const int err = errno;
    // Any other error means nothing was moved, so the old install stays intact.
    if (!exchange_unsupported(err)) return fail(locked_text(err));
    if (::rename(folders.install.c_str(), folders.backup.c_str()) != 0) return fail(locked_text(errno));
    moved_aside = true;
    reach(InstallPoint::OldMovedAside);
  }
  // With no install folder, as on a first install, staging is renamed directly.
  if (::rename(folders.staging.c_str(), folders.install.c_str()) != 0) {
    const int err = errno;
    if (moved_aside) ::rename(folders.backup.c_str(), folders.install.c_str());
    return fail("Konnte neue Version nicht aktivieren: " + os_error(err));
  }
  reach(InstallPoint::NewActivated);
  remove_quietly(folders.backup);
  return {};
}

}  // namespace vb::game
