#include "game/zip_stored_names.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vb::game {

namespace {

constexpr std::string_view kEndSignature = "PK\x05\x06";
constexpr std::string_view kEnd64LocatorSignature = "PK\x06\x07";
constexpr std::string_view kEnd64Signature = "PK\x06\x06";
constexpr std::string_view kEntrySignature = "PK\x01\x02";
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEntryFixedSize = 46;
constexpr std::uint16_t kUnicodePathField = 0x7075;
// Far beyond the directory of any game archive (60,000 entries take ~5 MB).
constexpr std::uint64_t kMaxDirectoryBytes = 256u << 20;

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

class FileReader {
 public:
  explicit FileReader(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  std::optional<std::uint64_t> size() const {
    const off_t end = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
  }

  // Exactly `count` bytes at `offset`, or none.
  std::optional<std::string> read(std::uint64_t offset, std::uint64_t count) const {
    if (fd_ < 0 || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::nullopt;
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd_, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
      if (n <= 0) return std::nullopt;
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  }

 private:
  int fd_;
};

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// From the end record (the last one in the file's final 64 KiB), and from
// its zip64 counterpart when the end record's fields overflow.
std::optional<Directory> find_directory(const FileReader& file) {
  const auto file_size = file.size();
  if (!file_size || *file_size < kEndSize) return std::nullopt;
  const std::uint64_t tail_size = std::min<std::uint64_t>(*file_size, kEndSize + 0xFFFF);
  const auto tail = file.read(*file_size - tail_size, tail_size);
  if (!tail) return std::nullopt;
  const auto at = tail->rfind(kEndSignature);
  if (at == std::string::npos || tail->size() - at < kEndSize) return std::nullopt;
  Directory dir{little_endian(*tail, at + 10, 2), little_endian(*tail, at + 12, 4), little_endian(*tail, at + 16, 4)};
  if (dir.entries != 0xFFFF && dir.size != 0xFFFFFFFF && dir.offset != 0xFFFFFFFF) return dir;

  const std::uint64_t end_at = *file_size - tail_size + at;
  if (end_at < 20) return std::nullopt;
  const auto locator = file.read(end_at - 20, 20);
  if (!locator || !locator->starts_with(kEnd64LocatorSignature)) return std::nullopt;
  const auto end64 = file.read(little_endian(*locator, 8, 8), 56);
  if (!end64 || !end64->starts_with(kEnd64Signature)) return std::nullopt;
  return Directory{little_endian(*end64, 32, 8), little_endian(*end64, 40, 8), little_endian(*end64, 48, 8)};
}

bool holds_nul(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

// Whether the Unicode path field among the extra fields holds a NUL in its name.
bool unicode_path_holds_nul(std::string_view extra) {
  while (extra.size() >= 4) {
    const auto id = little_endian(extra, 0, 2);
    const auto length = std::min<std::uint64_t>(little_endian(extra, 2, 2), extra.size() - 4);
    const std::string_view data = extra.substr(4, length);
    if (id == kUnicodePathField && data.size() > 5 && holds_nul(data.substr(5))) return true;
    extra.remove_prefix(4 + length);
  }
  return false;
}

}  // namespace

std::vector<bool> names_holding_nul(const std::filesystem::path& archive) {
  const FileReader file(archive);
  const auto dir = find_directory(file);
  if (!dir || dir->size > kMaxDirectoryBytes) return {};
  const auto bytes = file.read(dir->offset, dir->size);
  if (!bytes) return {};

  std::vector<bool> result;
  std::string_view rest = *bytes;
  for (std::uint64_t i = 0; i < dir->entries; ++i) {
    if (rest.size() < kEntryFixedSize || !rest.starts_with(kEntrySignature)) return {};
    const auto name_length = little_endian(rest, 28, 2);
    const auto extra_length = little_endian(rest, 30, 2);
    const auto comment_length = little_endian(rest, 32, 2);
    const auto record = kEntryFixedSize + name_length + extra_length + comment_length;
    if (rest.size() < record) return {};
    const std::string_view name = rest.substr(kEntryFixedSize, name_length);
    const std::string_view extra = rest.substr(kEntryFixedSize + name_length, extra_length);
    result.push_back(holds_nul(name) || unicode_path_holds_nul(extra));
    rest.remove_prefix(record);
  }
  return result;
}

}  // namespace vb::game
