// The entry names of a zip archive as its central directory stores them.
// libzip hands a name out as a C string with every NUL byte turned into a
// blank (and a name from the Unicode path field cut at its first NUL), so a
// name such as "game.exe\0.txt" would be unpacked under another name than
// the one written. Only the directory is read: a record's fixed part, its
// name and its extra fields, each by its stored length.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vb::game {

// For each entry, in the directory's order, whether its stored name, or the
// name in its Unicode path extra field (0x7075), holds a NUL byte. Empty when
// the directory cannot be found or read this simply (libzip then judges the
// archive on its own).
std::vector<bool> names_holding_nul(const std::filesystem::path& archive);

}  // namespace vb::game
