#include "commands/browser.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

extern char** environ;

namespace vb::commands {
namespace {

constexpr const char* kOpener = "xdg-open";

std::string os_error(int err) { return std::generic_category().message(err); }

// The opener's full path from PATH, so that the child only has to execve.
Result<std::string> find_in_path(std::string_view program) {
  const char* path_env = std::getenv("PATH");
  std::string_view path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  int last_error = ENOENT;
  for (size_t pos = 0; pos <= path.size();) {
    size_t end = path.find(':', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string dir(path.substr(pos, end - pos));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(program);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      last_error = EACCES;
    }
    pos = end + 1;
  }
  return fail(os_error(last_error));
}

// Double fork: the middle child starts the opener and ends at once, so the
// opener is adopted by init and never becomes our zombie. Only
// async-signal-safe calls run between fork and exec. A close-on-exec pipe
// carries the errno of a failed start back; it closes unread on success.
Status spawn_detached(const std::string& program, const std::string& link) {
  char* argv[] = {const_cast<char*>(kOpener), const_cast<char*>(link.c_str()), nullptr};
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(os_error(errno));

  const pid_t middle = ::fork();
  if (middle < 0) {
    const int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return fail(os_error(err));
  }
  if (middle == 0) {
    ::close(pipe_fds[0]);
    const pid_t opener = ::_Fork();  // no fork handlers in this single-threaded child
    if (opener < 0) {
      const int err = errno;
      (void)!::write(pipe_fds[1], &err, sizeof err);
      ::_exit(1);
    }
    if (opener == 0) {
      // The browser must not inherit the launcher's sockets and files, nor
      // its blocked signals or ignored SIGPIPE.
      ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);
      ::setsid();
      ::execve(program.c_str(), argv, environ);
      const int err = errno;
      (void)!::write(pipe_fds[1], &err, sizeof err);
      ::_exit(127);
    }
    ::_exit(0);
  }

  ::close(pipe_fds[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(pipe_fds[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  if (got == static_cast<ssize_t>(sizeof child_error)) return fail(os_error(child_error));
  return {};
}

std::mutex opener_mutex;
BrowserOpener& opener_slot() {
  static BrowserOpener opener = open_in_browser;
  return opener;
}

}  // namespace

Status open_in_browser(const std::string& link) {
  auto program = find_in_path(kOpener);
  if (!program) return fail(program.error());
  return spawn_detached(*program, link);
}

BrowserOpener set_browser_opener(BrowserOpener opener) {
  std::lock_guard lock(opener_mutex);
  return std::exchange(opener_slot(), std::move(opener));
}

Status open_link_with_current_opener(const std::string& link) {
  BrowserOpener opener;
  {
    std::lock_guard lock(opener_mutex);
    opener = opener_slot();
  }
  return opener(link);
}

}  // namespace vb::commands
