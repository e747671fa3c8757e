// Unpacking the game's zip archive into the staging folder: plain files and
// folders only, every name checked to stay inside the folder.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace vb::game {

using Path = std::filesystem::path;

// The relative path an entry name stands for, or none when the name could
// reach outside the folder it is unpacked into: it holds a NUL, begins with
// a drive ("C:") or a separator, or its ".." components climb above the top.
// "/" and "\" both separate components (archives are made on Windows too);
// "." and empty components are skipped, and ".." cancels the component
// before it, so "a/../x.txt" is "x.txt".
std::optional<Path> enclosed_path(std::string_view name);

// Unpacks every entry (stored or deflated, not encrypted) in the order of
// the archive's directory into a fresh `staging` folder, refusing an archive
// that does not fit on the disk by its declared sizes and any entry holding
// more than it declares; makes the game's executable runnable and writes
// "version.txt" with the trimmed version and a line feed. Before anything is
// unpacked, an archive is refused when any directory an end record names
// that libzip could take holds a name with a NUL byte, when directories
// that start at different places share records, or when libzip's entries
// are not those of such a directory (zip_stored_names.hpp). Blocks: run it
// on the blocking pool. Errors are the texts the page shows ("Beschaedigtes ZIP: …",
// "Unsicherer Pfad im Update-Archiv blockiert.", …), a German sentence for
// the cause after the start and libzip's English text in parentheses;
// entries written before an error stay in the staging folder.
Status extract_update_archive(const Path& archive, const Path& staging, std::string_view version);

}  // namespace vb::game
