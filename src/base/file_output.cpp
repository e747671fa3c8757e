/*
 * Wraps POSIX open, write and close for file output. write_all loops until every byte is written.
 * OutputFile owns one descriptor and reports each failure as a Status carrying the operating
 * system's message.
 */
#include "base/file_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace vb {

std::string os_error(int err) { return std::generic_category().message(err); }

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // An interrupted write wrote nothing, so it is retried unchanged.
      if (errno == EINTR) continue;
      return false;
    }
    // A short write skips past what was written, and the loop sends the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(os_error(errno));
  return OutputFile(fd);
}

// A moved-from file holds -1, so its write fails with EBADF and its close does nothing.
OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // The descriptor this object held is closed before it takes over the other's.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status OutputFile::write(std::string_view bytes) {
  if (fd_ < 0) return fail(os_error(EBADF));
  if (!write_all(fd_, bytes)) return fail(os_error(errno));
  return {};
}

Status OutputFile::close() {
  if (fd_ < 0) return {};
  // The descriptor is released even when close reports an error.
  if (::close(std::exchange(fd_, -1)) != 0) return fail(os_error(errno));
  return {};
}

}  // namespace vb
