#include "game/zip_stored_names.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kEntryFixedSize = 46;
constexpr std::uint16_t kUnicodePathField = 0x7075;
// Far beyond the directory of any game archive (60,000 entries take ~5 MB).
constexpr std::uint64_t kMaxDirectoryBytes = 256u << 20;

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Reads of a file that never reach past its end, so that nothing larger
// than the file is allocated whatever a record claims.
class FileReader {
 public:
  explicit FileReader(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // None when the file cannot be read.
  std::optional<std::uint64_t> size() const { return size_; }

  // Exactly `count` bytes at `offset`, or none.
  std::optional<std::string> read(std::uint64_t offset, std::uint64_t count) const {
    if (!size_ || offset > *size_ || count > *size_ - offset) return std::nullopt;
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
  std::optional<std::uint64_t> size_;
};

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;

  bool operator==(const Directory&) const = default;
};

// The directory the zip64 record names, when a locator stands right before
// the end record at `end_at`.
std::optional<Directory> zip64_directory(const FileReader& file, std::uint64_t end_at) {
  if (end_at < kEnd64LocatorSize) return std::nullopt;
  const auto locator = file.read(end_at - kEnd64LocatorSize, kEnd64LocatorSize);
  if (!locator || !locator->starts_with(kEnd64LocatorSignature)) return std::nullopt;
  const auto end64 = file.read(little_endian(*locator, 8, 8), kEnd64Size);
  if (!end64 || !end64->starts_with(kEnd64Signature)) return std::nullopt;
  return Directory{little_endian(*end64, 32, 8), little_endian(*end64, 40, 8), little_endian(*end64, 48, 8)};
}

// Every directory an end record in the file's last 64 KiB (and the room of
// a zip64 locator) names, each once.
std::vector<Directory> find_directories(const FileReader& file, std::uint64_t file_size) {
  std::vector<Directory> found;
  const auto add = [&found](const Directory& dir) {
    if (std::find(found.begin(), found.end(), dir) == found.end()) found.push_back(dir);
  };
  if (file_size < kEndSize) return found;
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + 0xFFFF + kEnd64LocatorSize);
  const std::uint64_t tail_at = file_size - tail_size;
  const auto tail = file.read(tail_at, tail_size);
  if (!tail) return found;
  for (auto at = tail->find(kEndSignature); at != std::string::npos && tail->size() - at >= kEndSize;
       at = tail->find(kEndSignature, at + 1)) {
    add(Directory{little_endian(*tail, at + 10, 2), little_endian(*tail, at + 12, 4), little_endian(*tail, at + 16, 4)});
    if (const auto dir64 = zip64_directory(file, tail_at + at)) add(*dir64);
  }
  return found;
}

// The Unicode path field's name among the extra fields, if there is one.
std::optional<std::string> unicode_path(std::string_view extra) {
  while (extra.size() >= 4) {
    const auto id = little_endian(extra, 0, 2);
    const auto length = std::min<std::uint64_t>(little_endian(extra, 2, 2), extra.size() - 4);
    const std::string_view data = extra.substr(4, length);
    // A version byte and the CRC-32 of the stored name come before it.
    if (id == kUnicodePathField && data.size() >= 5) return std::string(data.substr(5));
    extra.remove_prefix(4 + length);
  }
  return std::nullopt;
}

// The directory's entries, or none when one does not read within its bytes.
std::optional<StoredDirectory> read_directory(const FileReader& file, const Directory& dir) {
  if (dir.size > kMaxDirectoryBytes) return std::nullopt;
  const auto bytes = file.read(dir.offset, dir.size);
  if (!bytes) return std::nullopt;
  StoredDirectory entries;
  std::string_view rest = *bytes;
  for (std::uint64_t i = 0; i < dir.entries; ++i) {
    if (rest.size() < kEntryFixedSize || !rest.starts_with(kEntrySignature)) return std::nullopt;
    const auto name_length = little_endian(rest, 28, 2);
    const auto extra_length = little_endian(rest, 30, 2);
    const auto comment_length = little_endian(rest, 32, 2);
    const auto record = kEntryFixedSize + name_length + extra_length + comment_length;
    if (rest.size() < record) return std::nullopt;
    entries.push_back({std::string(rest.substr(kEntryFixedSize, name_length)),
                       unicode_path(rest.substr(kEntryFixedSize + name_length, extra_length))});
    rest.remove_prefix(record);
  }
  return entries;
}

}  // namespace

bool StoredName::holds_nul() const {
  return name.find('\0') != std::string::npos ||
         (unicode_name && unicode_name->find('\0') != std::string::npos);
}

std::vector<StoredDirectory> stored_directories(const std::filesystem::path& archive) {
  const FileReader file(archive);
  const auto file_size = file.size();
  if (!file_size) return {};
  std::vector<StoredDirectory> result;
  for (const auto& dir : find_directories(file, *file_size)) {
    if (auto entries = read_directory(file, dir)) result.push_back(std::move(*entries));
  }
  return result;
}

}  // namespace vb::game
