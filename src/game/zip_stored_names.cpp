#include "game/zip_stored_names.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <span>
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

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Reads of a file that never reach past its end, so that nothing larger
// than the file is allocated whatever a record claims; counted.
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
  std::uint64_t bytes_read() const { return bytes_read_; }

  // Exactly `count` bytes at `offset`, or none.
  std::optional<std::string> read(std::uint64_t offset, std::uint64_t count) const {
    if (!size_ || offset > *size_ || count > *size_ - offset) return std::nullopt;
    bytes_read_ += count;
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
  mutable std::uint64_t bytes_read_ = 0;
};

// A directory as an end record names it.
struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t entries = 0;
  std::uint64_t size = 0;

  auto operator<=>(const Directory&) const = default;
};

// The directory the zip64 record names, when a locator stands right before
// the end record at `at` in the tail.
std::optional<Directory> zip64_directory(const FileReader& file, std::string_view tail, std::uint64_t tail_at,
                                         std::uint64_t at) {
  std::optional<std::string> outside;  // a locator before the tail, in a file just larger than one end record
  std::string_view locator;
  if (at >= kEnd64LocatorSize) {
    locator = tail.substr(at - kEnd64LocatorSize, kEnd64LocatorSize);
  } else if (tail_at + at >= kEnd64LocatorSize) {
    outside = file.read(tail_at + at - kEnd64LocatorSize, kEnd64LocatorSize);
    if (outside) locator = *outside;
  }
  if (!locator.starts_with(kEnd64LocatorSignature)) return std::nullopt;
  const auto end64 = file.read(little_endian(locator, 8, 8), kEnd64Size);
  if (!end64 || !end64->starts_with(kEnd64Signature)) return std::nullopt;
  return Directory{little_endian(*end64, 48, 8), little_endian(*end64, 32, 8), little_endian(*end64, 40, 8)};
}

// Every directory an end record in the file's last 64 KiB (and the room of
// a zip64 locator) names and the file holds, each once, by place.
std::vector<Directory> find_directories(const FileReader& file, std::uint64_t file_size) {
  std::vector<Directory> found;
  if (file_size < kEndSize) return found;
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + 0xFFFF + kEnd64LocatorSize);
  const std::uint64_t tail_at = file_size - tail_size;
  const auto tail = file.read(tail_at, tail_size);
  if (!tail) return found;
  for (auto at = tail->find(kEndSignature); at != std::string::npos && tail->size() - at >= kEndSize;
       at = tail->find(kEndSignature, at + 1)) {
    found.push_back(
        {little_endian(*tail, at + 16, 4), little_endian(*tail, at + 10, 2), little_endian(*tail, at + 12, 4)});
    if (const auto dir64 = zip64_directory(file, *tail, tail_at, at)) found.push_back(*dir64);
  }
  std::erase_if(found, [&](const Directory& d) { return d.offset > file_size || d.size > file_size - d.offset; });
  std::ranges::sort(found);
  found.erase(std::unique(found.begin(), found.end()), found.end());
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

// The stretches of the file that runs have read, [from, to) by from.
class ReadPlaces {
 public:
  bool overlap(std::uint64_t from, std::uint64_t to) const {
    const auto after = taken_.lower_bound(to);
    return after != taken_.begin() && std::prev(after)->second > from;
  }
  void add(std::uint64_t from, std::uint64_t to) {
    if (from < to) taken_.emplace(from, to);
  }

 private:
  std::map<std::uint64_t, std::uint64_t> taken_;  // disjoint: an overlap ends the reading
};

struct RunRecords {
  std::vector<StoredName> entries;
  std::vector<std::uint64_t> ends;  // where each entry's record ends
  bool overlapping = false;
};

// The records from `offset` on, at most `count` of them, each ending by
// `limit`; stops at the first that does not read, or that reaches into
// bytes another run has read.
RunRecords read_run(const FileReader& file, std::uint64_t offset, std::uint64_t count, std::uint64_t limit,
                    const ReadPlaces& taken) {
  RunRecords run;
  for (std::uint64_t at = offset; run.entries.size() < count && limit - at >= kEntryFixedSize;) {
    const auto fixed = file.read(at, kEntryFixedSize);
    if (!fixed || !fixed->starts_with(kEntrySignature)) break;
    const auto name_length = little_endian(*fixed, 28, 2);
    const auto extra_length = little_endian(*fixed, 30, 2);
    const auto record = kEntryFixedSize + name_length + extra_length + little_endian(*fixed, 32, 2);
    if (limit - at < record) break;
    if (taken.overlap(at, at + record)) {
      run.overlapping = true;
      break;
    }
    const auto names = file.read(at + kEntryFixedSize, name_length + extra_length);
    if (!names) break;
    const std::string_view bytes = *names;
    run.entries.push_back({std::string(bytes.substr(0, name_length)), unicode_path(bytes.substr(name_length))});
    at += record;
    run.ends.push_back(at);
  }
  return run;
}

}  // namespace

bool StoredName::holds_nul() const {
  return name.find('\0') != std::string::npos ||
         (unicode_name && unicode_name->find('\0') != std::string::npos);
}

bool DirectoryRun::has_directory_of(std::uint64_t count) const {
  return std::ranges::binary_search(lengths, count);
}

StoredDirectories stored_directories(const std::filesystem::path& archive) {
  StoredDirectories found;
  const FileReader file(archive);
  const auto file_size = file.size();
  if (!file_size) return found;
  const std::vector<Directory> directories = find_directories(file, *file_size);
  ReadPlaces taken;
  for (auto first = directories.begin(); first != directories.end() && !found.overlapping;) {
    const auto last =
        std::ranges::find_if(first, directories.end(), [&](const Directory& d) { return d.offset != first->offset; });
    const std::span<const Directory> here(first, last);
    std::uint64_t count = 0, limit = 0;
    for (const auto& d : here) {
      count = std::max(count, d.entries);
      limit = std::max(limit, d.offset + d.size);
    }
    RunRecords records = read_run(file, first->offset, count, limit, taken);
    found.overlapping = records.overlapping;
    taken.add(first->offset, records.ends.empty() ? first->offset : records.ends.back());

    DirectoryRun run;
    for (const auto& d : here) {  // by entries, ascending
      const bool reads = d.entries == 0 ||
                         (d.entries <= records.ends.size() && records.ends[d.entries - 1] <= d.offset + d.size);
      if (reads && (run.lengths.empty() || run.lengths.back() != d.entries)) run.lengths.push_back(d.entries);
    }
    if (!run.lengths.empty()) {
      records.entries.resize(run.lengths.back());
      run.entries = std::move(records.entries);
      found.runs.push_back(std::move(run));
    }
    first = last;
  }
  found.bytes_read = file.bytes_read();
  return found;
}

}  // namespace vb::game
