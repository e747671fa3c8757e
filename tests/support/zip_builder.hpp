// Zip archives made in the tests (with libzip), and small edits of their
// headers for archives that lie about themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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
// The archive written to a file.
Status write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items);

// Fields of an entry's local and central headers.
enum class ZipField { Flags, Method, Crc, UncompressedSize };

// Sets the field of entry `entry` (0-based, in archive order) in both of its
// headers.
void patch_zip_entry(std::string& zip, std::size_t entry, ZipField field, std::uint32_t value);
// Replaces byte `index` of the entry's name in both headers.
void patch_zip_name(std::string& zip, std::size_t entry, std::size_t index, char byte);

}  // namespace vb::test
