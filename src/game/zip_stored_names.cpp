#include "game/zip_stored_names.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>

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
constexpr std::size_t kLargestEntry = kEntryFixedSize + 3 * 0xFFFF;  // name, extra fields, comment
constexpr std::size_t kWindowSize = 256 * 1024;
constexpr std::uint64_t kWrappedCount = 0x10000;
constexpr std::uint16_t kUnicodePathField = 0x7075;

static_assert(kWindowSize >= kLargestEntry);

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Reads of a file that never reach past its end, so that nothing larger
// than the file is allocated whatever a record claims; counted. Once the
// tail is read, reads within it are answered from memory.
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

  // Reads the last `count` bytes and keeps them; empty when that fails.
  std::string_view read_tail(std::uint64_t count) {
    if (!size_ || count > *size_) return {};
    std::string tail(count, '\0');
    if (!read_into(tail.data(), *size_ - count, count)) return {};
    tail_ = std::move(tail);
    tail_at_ = *size_ - count;
    return tail_;
  }

  // Exactly `count` bytes at `offset` into `out`, or false.
  bool read_into(char* out, std::uint64_t offset, std::uint64_t count) const {
    if (!size_ || offset > *size_ || count > *size_ - offset) return false;
    if (!tail_.empty() && offset + count > tail_at_) {
      const std::uint64_t from_tail = std::min(count, offset + count - tail_at_);
      std::memcpy(out + (count - from_tail), tail_.data() + (offset + count - from_tail - tail_at_), from_tail);
      count -= from_tail;
    }
    bytes_read_ += count;
    for (std::uint64_t done = 0; done < count;) {
      const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
      if (n <= 0) return false;
      done += static_cast<std::uint64_t>(n);
    }
    return true;
  }

  std::optional<std::string> read(std::uint64_t offset, std::uint64_t count) const {
    if (!size_ || offset > *size_ || count > *size_ - offset) return std::nullopt;
    std::string bytes(count, '\0');
    if (!read_into(bytes.data(), offset, count)) return std::nullopt;
    return bytes;
  }

  std::uint64_t held() const { return tail_.size(); }

 private:
  int fd_;
  std::optional<std::uint64_t> size_;
  std::string tail_;
  std::uint64_t tail_at_ = 0;
  mutable std::uint64_t bytes_read_ = 0;
};

// The file read forward record by record: it holds at most kWindowSize
// bytes, reads ahead in growing pieces but never past the limit, and never
// moves back, so no byte is read into it twice.
class Window {
 public:
  explicit Window(const FileReader& file) : file_(file), bytes_(std::make_unique<char[]>(kWindowSize)) {}

  // Moves forward to `at` (not before where it stands), reading no further
  // than `limit` from there on.
  void seek(std::uint64_t at, std::uint64_t limit) {
    if (at - at_ <= end_ - begin_) {
      begin_ += at - at_;
    } else {
      begin_ = end_ = 0;
    }
    at_ = at;
    limit_ = limit;
    read_since_seek_ = 0;
  }

  // The next `count` bytes (at most kWindowSize), none when they reach past
  // the limit or the file.
  std::optional<std::string_view> peek(std::size_t count) {
    if (count > limit_ - std::min(limit_, at_)) return std::nullopt;
    if (end_ - begin_ < count) {
      std::memmove(bytes_.get(), bytes_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      // As much again as read since the last seek: a run whose first
      // record does not read costs that record, a long one few reads.
      const std::uint64_t reach = at_ + end_;
      const std::uint64_t more =
          reach < limit_ ? std::min<std::uint64_t>({kWindowSize - end_, limit_ - reach, std::max(count - end_, read_since_seek_)})
                         : 0;
      if (!file_.read_into(bytes_.get() + end_, reach, more)) return std::nullopt;
      end_ += more;
      read_since_seek_ += more;
      most_held_ = std::max(most_held_, end_);
    }
    return std::string_view(bytes_.get() + begin_, count);
  }

  void advance(std::size_t count) {
    begin_ += count;
    at_ += count;
  }

  std::uint64_t position() const { return at_; }
  std::size_t most_held() const { return most_held_; }

 private:
  const FileReader& file_;
  std::unique_ptr<char[]> bytes_;
  std::size_t begin_ = 0, end_ = 0;  // what is held, [at_, at_ + end_ - begin_) of the file
  std::uint64_t at_ = 0;
  std::uint64_t limit_ = 0;
  std::uint64_t read_since_seek_ = 0;  // since the last seek
  std::size_t most_held_ = 0;
};

// A directory as an end record names it.
struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  bool zip64 = false;

  std::uint64_t end() const { return offset + size; }
  // Whether `records` records fill it, as libzip counts them.
  bool holds(std::uint64_t records) const {
    if (zip64) return records == entries;
    return records >= entries && (records - entries) % kWrappedCount == 0;
  }
  auto operator<=>(const Directory&) const = default;  // by offset, then by end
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
  return Directory{little_endian(*end64, 48, 8), little_endian(*end64, 40, 8), little_endian(*end64, 32, 8), true};
}

// Every directory an end record in the file's last 64 KiB (and the room of
// a zip64 locator) names and that ends by that end record, each once, by
// offset and then by end. libzip drops a directory that reaches past the end
// record naming it (a zip64 one past the end record after its locator)
// before it reads a record of it.
std::vector<Directory> find_directories(FileReader& file, std::uint64_t file_size) {
  std::vector<Directory> found;
  if (file_size < kEndSize) return found;
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + 0xFFFF + kEnd64LocatorSize);
  const std::uint64_t tail_at = file_size - tail_size;
  const std::string_view tail = file.read_tail(tail_size);
  for (auto at = tail.find(kEndSignature); at != std::string::npos && tail.size() - at >= kEndSize;
       at = tail.find(kEndSignature, at + 1)) {
    const std::uint64_t end_record = tail_at + at;
    const auto within = [&](const Directory& d) { return d.offset <= end_record && d.size <= end_record - d.offset; };
    const Directory plain{little_endian(tail, at + 16, 4), little_endian(tail, at + 12, 4),
                          little_endian(tail, at + 10, 2), false};
    if (within(plain)) found.push_back(plain);
    if (const auto dir64 = zip64_directory(file, tail, tail_at, at); dir64 && within(*dir64)) found.push_back(*dir64);
  }
  std::ranges::sort(found);
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// The Unicode path field's name among the extra fields, if there is one.
std::optional<std::string_view> unicode_path(std::string_view extra) {
  while (extra.size() >= 4) {
    const auto id = little_endian(extra, 0, 2);
    const auto length = std::min<std::uint64_t>(little_endian(extra, 2, 2), extra.size() - 4);
    const std::string_view data = extra.substr(4, length);
    // A version byte and the CRC-32 of the stored name come before it.
    if (id == kUnicodePathField && data.size() >= 5) return data.substr(5);
    extra.remove_prefix(4 + length);
  }
  return std::nullopt;
}

// The size of the central record whose fixed part is `fixed`, none when it
// is not one.
std::optional<std::size_t> record_size(std::string_view fixed) {
  if (!fixed.starts_with(kEntrySignature)) return std::nullopt;
  return kEntryFixedSize + little_endian(fixed, 28, 2) + little_endian(fixed, 30, 2) + little_endian(fixed, 32, 2);
}

// The names of one run of records as they are read: where the first NUL and
// the first name the check refused stand.
struct RunNames {
  std::optional<std::uint64_t> first_nul;
  std::optional<std::uint64_t> first_refused;

  void check(std::uint64_t index, std::string_view record, const NameCheck& agrees) {
    if (first_nul && first_refused) return;
    const auto name_length = little_endian(record, 28, 2);
    const auto extra_length = little_endian(record, 30, 2);
    const StoredName name{record.substr(kEntryFixedSize, name_length),
                          unicode_path(record.substr(kEntryFixedSize + name_length, extra_length))};
    if (!first_nul && name.holds_nul()) first_nul = index;
    if (!first_refused && agrees && !agrees(index, name)) first_refused = index;
  }
  StoredDirectory directory(std::uint64_t offset, std::uint64_t entries) const {
    return {offset, entries, first_nul && *first_nul < entries, !first_refused || *first_refused >= entries};
  }
};

// Lists the directory of `run` (by end) that `records` records fill and that
// ends at `at`, once however many end records name it; moves `next` past
// every directory of the run that ends by `at`, listed or not.
void list_directories_ending_at(std::span<const Directory> run, std::size_t& next, std::uint64_t at,
                                std::uint64_t records, const RunNames& names, std::vector<StoredDirectory>& out) {
  bool listed = false;
  for (; next < run.size() && run[next].end() <= at; ++next) {
    if (!listed && run[next].end() == at && run[next].holds(records)) {
      out.push_back(names.directory(run[next].offset, records));
      listed = true;
    }
  }
}

}  // namespace

bool StoredName::holds_nul() const {
  return name.find('\0') != std::string_view::npos ||
         (unicode_name && unicode_name->find('\0') != std::string_view::npos);
}

StoredDirectories stored_directories(const std::filesystem::path& archive, const NameCheck& agrees) {
  StoredDirectories found;
  FileReader file(archive);
  const auto file_size = file.size();
  if (!file_size) return found;
  const std::vector<Directory> directories = find_directories(file, *file_size);
  Window window(file);
  std::uint64_t read_to = 0;  // where the records that runs have read end
  for (auto first = directories.begin(); first != directories.end();) {
    const auto last =
        std::ranges::find_if(first, directories.end(), [&](const Directory& d) { return d.offset != first->offset; });
    const std::span<const Directory> run(first, last);  // the directories that start here, by end
    const std::uint64_t offset = first->offset;
    first = last;
    RunNames names;
    std::size_t next = 0;
    list_directories_ending_at(run, next, offset, 0, names, found.directories);
    if (next == run.size()) continue;  // of no records
    if (offset < read_to) {  // among another run's records: a record here shares them
      const auto fixed = file.read(offset, kEntryFixedSize);
      const auto size = fixed ? record_size(*fixed) : std::nullopt;
      found.overlapping = size && *size <= run.back().end() - offset;
      if (found.overlapping) break;
      continue;
    }
    window.seek(offset, run.back().end());
    for (std::uint64_t records = 0; next < run.size();) {
      const auto fixed = window.peek(kEntryFixedSize);
      const auto size = fixed ? record_size(*fixed) : std::nullopt;
      const auto record = size ? window.peek(*size) : std::nullopt;
      if (!record) break;
      names.check(records, *record, agrees);
      window.advance(*size);
      list_directories_ending_at(run, next, window.position(), ++records, names, found.directories);
    }
    read_to = window.position();
  }
  std::ranges::sort(found.directories);
  found.directories.erase(std::unique(found.directories.begin(), found.directories.end()), found.directories.end());
  found.bytes_read = file.bytes_read();
  found.most_held = file.held() + window.most_held();
  return found;
}

}  // namespace vb::game
