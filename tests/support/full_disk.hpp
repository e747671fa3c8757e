// A disk that is full for the test: while the object lives, a write that
// would make any file of this process larger than `bytes` fails with EFBIG
// ("File too large"), as writes fail on a full disk, whoever runs the test
// (permissions do not stop root). SIGXFSZ is ignored meanwhile.
#pragma once
#include <sys/resource.h>

#include <csignal>
#include <cstddef>

namespace vb::test {

class FullDisk {
 public:
  explicit FullDisk(std::size_t bytes = 16) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace vb::test
