// The entry names of a zip archive as its central directories store them.
// libzip hands a name out as a C string with every NUL byte turned into a
// blank (and a name from the Unicode path field cut at its first NUL), so a
// name such as "game.exe\0.txt" would be unpacked under another name than
// the one written. Which directory libzip reads is its own choice among the
// end records in the archive's tail (the first that reads cleanly, a later
// one when it covers more; a zip64 record whenever its locator stands right
// before the end record), so this reader does not choose: it reads every
// directory that libzip could take from an end record there.
//
// What libzip can take (libzip 1.7): a directory that ends by the end record
// naming it (for a zip64 record, the end record after its locator), else it
// is dropped before a record is read, so it is not read here either; whose
// records, read one after another from its start, fill its stated size
// exactly; and whose records number what the end record states or, for a
// plain end record, that plus a multiple of 65,536 (packers without zip64
// store the count of more than 65,535 entries modulo 65,536). So a
// directory is read through its stated size whatever count it states.
//
// What it reads is bounded by the file, whatever the end records claim:
// directories that start at one place are one run of records, read once as
// far as the longest of them reaches, and the runs are read forward through
// the file. A run whose first record lies among records another run has
// read is no archive a packer writes: the reader stops there and reports
// it, and the archive is not to be trusted. So beyond the tail, a zip64
// record for each locator in it and a record's fixed part for each run,
// every byte of the file is read at most once. Nothing is kept per record:
// each name is checked as it is read, and what stays is a few numbers per
// directory; the file's bytes held at once are the tail and a window of at
// most 256 KiB.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vb::game {

// An entry's name as its record stores it, while the record is read.
struct StoredName {
  std::string_view name;                         // NUL bytes kept
  std::optional<std::string_view> unicode_name;  // from the Unicode path extra field (0x7075), NUL bytes kept

  bool holds_nul() const;
};

// Asked for the names of each run in order, with each one's index in its
// directory, until it answers no; a directory's names agree when it said yes
// to all of them.
using NameCheck = std::function<bool(std::uint64_t index, const StoredName& name)>;

// A directory that libzip could take.
struct StoredDirectory {
  std::uint64_t offset = 0;   // where it starts in the file
  std::uint64_t entries = 0;  // its records
  bool holds_nul = false;     // a name in it holds a NUL byte
  bool names_agree = false;   // the check said yes to each of its names (always, without a check)

  auto operator<=>(const StoredDirectory&) const = default;
};

struct StoredDirectories {
  // By place, then by entries; each once. Of a place where another run's
  // records lie, only directories of no records.
  std::vector<StoredDirectory> directories;
  // A run starts among records another run has read; `directories` then
  // holds only what was read before that showed.
  bool overlapping = false;
  // Bytes read from the file, all reads together.
  std::uint64_t bytes_read = 0;
  // The most bytes of the file held at once.
  std::uint64_t most_held = 0;
};

// Nothing found when the file cannot be read or no end record leads anywhere.
StoredDirectories stored_directories(const std::filesystem::path& archive, const NameCheck& agrees = {});

}  // namespace vb::game
