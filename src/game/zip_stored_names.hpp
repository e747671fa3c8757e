// The entry names of a zip archive as its central directories store them.
// libzip hands a name out as a C string with every NUL byte turned into a
// blank (and a name from the Unicode path field cut at its first NUL), so a
// name such as "game.exe\0.txt" would be unpacked under another name than
// the one written. Which directory libzip reads is its own choice among the
// end records in the archive's tail (the first that reads cleanly, a later
// one when it covers more; a zip64 record whenever its locator stands right
// before the end record), so this reader does not choose: it reads every
// directory that any end record there points at.
//
// What it reads is bounded by the file, whatever the end records claim:
// directories that start at one place are one run of records, read once as
// far as the longest of them reaches; a directory of no entries reads
// nothing; and a record is read only when no run that starts elsewhere has
// read its bytes. Directories that start at different places and share
// bytes are no archive a packer writes: the reader stops there and reports
// them, and the archive is not to be trusted. So beyond the tail, a zip64
// record for each locator in it and a record's fixed part for each run,
// every byte of the file is read at most once, and the names kept are at
// most the bytes read.
#pragma once
#include <cstdint>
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

// The directories that start at one place in the file: each is the first
// `length` of `entries`, and `entries` reaches as far as the longest.
struct DirectoryRun {
  std::vector<StoredName> entries;
  std::vector<std::uint64_t> lengths;  // ascending, distinct; the last is entries.size()

  // Whether one of the directories here has exactly `count` entries.
  bool has_directory_of(std::uint64_t count) const;
};

struct StoredDirectories {
  // One run per place that an end record in the archive's last 64 KiB
  // names, by its plain fields and, when a zip64 locator stands right
  // before it, by its zip64 record; in the order of the file. A directory
  // whose records do not all read within its stated size and the file is
  // left out, and so is a place where none is left.
  std::vector<DirectoryRun> runs;
  // Directories that start at different places share bytes; `runs` then
  // holds only what was read before that showed.
  bool overlapping = false;
  // Bytes read from the file, all reads together.
  std::uint64_t bytes_read = 0;
};

// Nothing found when the file cannot be read or no end record leads anywhere.
StoredDirectories stored_directories(const std::filesystem::path& archive);

}  // namespace vb::game
