// Reading small text files whose content must be UTF-8 (patch notes, version
// files, project files).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vb {

// The whole file's bytes, or the operating system's error text (a folder
// gives "Is a directory"). Only regular files are read, opened so that
// nothing can block: a FIFO, socket or device gives "not a regular file".
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// The same, but the read stops as soon as more than `limit` bytes have come,
// so a file that grew after its size was checked (or a device behind a link)
// cannot exhaust memory: such a file gives none.
Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The whole file as text; none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace vb
