/*
 * Reads regular files whole, optionally with a size cap, and checks that bytes are well-formed
 * UTF-8. read_utf8_file chains the read and the check, and folds every failure into an empty
 * result.
 */
#include "base/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/file_output.hpp"

namespace vb {

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    // The lead byte narrows only the second byte's range; any later bytes just need the 10xxxxxx
    // pattern. For example, E0 9F BF is refused because 9F < A0.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;          // overlong
      if (b == 0xED) hi = 0x9F;          // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;          // overlong
      if (b == 0xF4) hi = 0x8F;          // above U+10FFFF
    } else {
      // 0x80 to 0xC1 (continuation bytes or overlong two-byte leads) and 0xF5 and above cannot
      // start a sequence.
      return false;
    }
    // A sequence cut short by the end of the input is invalid.
    if (n - i < len) return false;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < lo || second > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(os_error(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(os_error(err));
  }
  // The check runs on the open descriptor, so the file that is read is the one that was examined.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? os_error(EISDIR) : std::string("not a regular file"));
  }
  std::string content;
  // The reservation is capped at `limit`, so a huge reported size allocates no more than the cap.
  if (st.st_size > 0) content.reserve(static_cast<size_t>(std::min(static_cast<std::uint64_t>(st.st_size), limit)));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(os_error(err));
    }
    content.append(buffer, static_cast<size_t>(got));
    // With a limit of 10, an 11-byte file gives none once the total passes 10, while a file of
    // exactly 10 bytes is returned.
    if (content.size() > limit) {
      ::close(fd);
      // An empty optional tells "too large" apart from a read error.
      return std::optional<std::string>();
    }
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  // With the largest limit the size check can never trip, so the optional is always engaged.
  auto bytes = read_file_bytes(path, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return fail(std::move(bytes.error()));
  return std::move(**bytes);
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  // Read errors and invalid UTF-8 both give none, and the reason is dropped.
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace vb
