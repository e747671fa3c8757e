// Zip archives made in the tests (with libzip), and small edits of their
// headers for archives that lie about themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vb::test {

struct ZipItem {
  std::string name;  // a name ending in "/" is a folder entry
  std::string content;
  bool deflate = true;  // else stored
  std::optional<std::uint32_t> unix_mode;  // file type and permissions, e.g. 0120777 for a symbolic link
};

// The archive's bytes.
std::string make_zip(const std::vector<ZipItem>& items);
// The archive as a packer without zip64 writes it, without libzip (quick for
// many entries): stored entries, no extra fields, and for more than 65,535
// entries the end record's count modulo 65,536.
std::string make_plain_zip(const std::vector<ZipItem>& items);
// The archive written to a file.
Status write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items);

// The items, then 400 small files ("crowd/0001.txt" …) and 2 MiB of
// stored padding ("padding.bin"): a long directory in a file of some size.
std::string crowded_zip(std::vector<ZipItem> items);

// Fields of an entry's local and central headers.
enum class ZipField { Flags, Method, Crc, UncompressedSize };

// Sets the field of entry `entry` (0-based, in archive order) in both of its
// headers.
void patch_zip_entry(std::string& zip, std::size_t entry, ZipField field, std::uint32_t value);
// Replaces byte `index` of the entry's name in both headers.
void patch_zip_name(std::string& zip, std::size_t entry, std::size_t index, char byte);

// Adds a Unicode path extra field (0x7075) holding `name` to the entry's
// central record, marked as belonging to the stored name (its CRC-32).
void add_unicode_path_field(std::string& zip, std::size_t entry, std::string_view name);

// The archive's central directory as its (last) end record places it.
struct ZipDirectory {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::size_t end_record = 0;  // where the end record starts
};
ZipDirectory zip_directory(const std::string& zip);

// An end record of `entries` entries for the directory of `size` bytes at
// `offset`, with a comment of `comment_length` bytes to follow it.
std::string zip_end_record(std::size_t entries, std::size_t offset, std::size_t size, std::size_t comment_length = 0);
// End records for the directories `{entries, offset, size}`, packed 20 bytes
// apart (each one's comment length is the next one's signature) and the
// last with no comment: 3,277 of them fill the 64 KiB a reader searches.
struct ZipEndFields {
  std::size_t entries = 0;
  std::size_t offset = 0;
  std::size_t size = 0;
};
std::string zip_end_record_train(const std::vector<ZipEndFields>& records);

// The archive with its end record replaced by `count` end records (3,270
// fill the 64 KiB that zip readers search): all naming its directory, each
// with another size ...
constexpr std::size_t kEndRecordTrain = 3270;
std::string zip_with_resized_end_records(const std::string& zip, std::size_t count = kEndRecordTrain);
// ... or, before the real one, none of them naming entries: each a
// directory at the file's start that takes nearly the whole file.
std::string zip_with_empty_end_records(const std::string& zip, std::size_t count = kEndRecordTrain);
// ... or, before the real one, one for each later entry of the directory,
// naming the directory's rest from that entry on.
std::string zip_with_end_records_at_each_entry(const std::string& zip);

// A zip64 end record and its locator (placed at `at`) for the same directory.
std::string zip64_end_records(std::size_t at, std::size_t entries, std::size_t offset, std::size_t size);

// The archive followed by `records` empty central records (46 bytes, no
// name) and a zip64 end record naming them, whose stated size runs to the
// file's end, past the zip64 record itself, with its locator and an end
// record; then the archive's own end record again, naming its directory.
std::string zip_with_runaway_zip64_directory(const std::string& zip, std::size_t records);

}  // namespace vb::test
