// Writing files piece by piece with the operating system's error texts: the
// downloads and unpacked files of the installer, the settings file.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vb {

// The operating system's text for an errno value ("No space left on device").
std::string os_error(int err);

// Writes all of `data` to the descriptor, retrying short writes and
// interruptions; false with errno set when a write fails.
bool write_all(int fd, std::string_view data);

// A file open for writing, closed when the object goes away.
class OutputFile {
 public:
  // Creates the file or truncates an existing one (mode 0666 less the
  // umask). A symbolic link at the path is not followed: that is an error.
  static Result<OutputFile> create(const std::filesystem::path& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  Status write(std::string_view bytes);
  // Closes the file; a write-back that failed only now is reported here.
  Status close();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vb
