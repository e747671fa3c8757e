// The entry names of a zip archive as its central directories store them.
// libzip hands a name out as a C string with every NUL byte turned into a
// blank (and a name from the Unicode path field cut at its first NUL), so a
// name such as "game.exe\0.txt" would be unpacked under another name than
// the one written. Which directory libzip reads is its own choice among the
// end records in the archive's tail (the first that reads cleanly, a later
// one when it covers more; a zip64 record whenever its locator stands right
// before the end record), so this reader does not choose: it reads every
// directory that any end record there points at. Only directories are read:
// a record's fixed part, its name and its extra fields, each by its stored
// length; nothing larger than the file is ever allocated.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vb::game {

// One entry of a central directory, its name bytes as stored.
struct StoredName {
  std::string name;                         // NUL bytes kept
  std::optional<std::string> unicode_name;  // from the Unicode path extra field (0x7075), NUL bytes kept

  bool holds_nul() const;
};

using StoredDirectory = std::vector<StoredName>;

// Each directory, in the directory's own order, that an end record in the
// archive's last 64 KiB names, by its plain fields and, when a zip64
// locator stands right before it, by its zip64 record; one that names the
// same place twice is read once. A directory whose records do not all read
// within its stated size and the file is left out. Empty when the file
// cannot be read or no end record leads anywhere.
std::vector<StoredDirectory> stored_directories(const std::filesystem::path& archive);

}  // namespace vb::game
