#include "base/folder_claim.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>


namespace vb {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLockName = "launcher.lock";
constexpr const char* kSocketName = "launcher.sock";
constexpr std::string_view kRequest = "front\n";
constexpr std::string_view kAnswer = "ok\n";
// How long an asker waits for the holder's answer, which needs the holder's
// main thread.
constexpr auto kAnswerWait = 5s;
constexpr auto kRetryPause = 100ms;

// A descriptor closed when it goes away.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The socket's address. A path too long for sun_path is reached through the
// folder's descriptor under /proc (`folder_fd` keeps it open meanwhile).
std::optional<sockaddr_un> socket_address(const fs::path& folder, Fd& folder_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (folder / kSocketName).string();
  if (path.size() >= sizeof(address.sun_path)) {
    folder_fd = Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd) return std::nullopt;
    path = "/proc/self/fd/" + std::to_string(folder_fd.get()) + "/" + kSocketName;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Creates the folder and its missing parents (mode 0700).
void make_folders(const fs::path& dir) {
  fs::path current;
  for (const auto& part : dir) {
    current /= part;
    ::mkdir(current.c_str(), 0700);
  }
}

// The folder's lock file, opened (created when it can be); none when it can
// be neither.
Fd open_lock(const fs::path& folder) {
  make_folders(folder);
  const fs::path path = folder / kLockName;
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  return fd;
}

// Waits until the descriptor is readable, at most `wait`.
bool readable(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, static_cast<int>(wait.count()));
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

// Reads one short line (a request or an answer) within `wait`.
std::string read_line(int fd, std::chrono::milliseconds wait) {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + wait;
  while (line.size() < 16 && !line.ends_with('\n')) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms || !readable(fd, left)) break;
    char buffer[16];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer) - line.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line;
}

bool send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

struct FolderClaim::Held {
  struct Folder {
    fs::path dir;
    fs::path socket_path;
    Fd lock;
    Fd folder;  // for a socket path reached through /proc
    Fd listener;
  };
  std::vector<Folder> folders;
  Fd wake_read;
  Fd wake_write;
  std::mutex mutex;
  FrontHandler handler;
  std::thread answering;

  void answer_requests();
  void answer(int connection);
};

void FolderClaim::Held::answer(int connection) {
  if (read_line(connection, 1s) != kRequest) return;
  FrontHandler front;
  {
    std::lock_guard lock(mutex);
    front = handler;
  }
  // No answer while there is no window (not yet, or closing): the asker
  // tries again, and finally waits for the lock.
  if (front && front()) send_all(connection, kAnswer);
}

void FolderClaim::Held::answer_requests() {
  std::vector<pollfd> watched;
  for (const auto& folder : folders) {
    if (folder.listener) watched.push_back({folder.listener.get(), POLLIN, 0});
  }
  watched.push_back({wake_read.get(), POLLIN, 0});
  for (;;) {
    for (auto& w : watched) w.revents = 0;
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched.back().revents != 0) return;
    for (std::size_t i = 0; i + 1 < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      Fd connection(::accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
      if (connection) answer(connection.get());
    }
  }
}

FolderClaim::FolderClaim(std::unique_ptr<Held> held) : held_(std::move(held)) {
  held_->answering = std::thread([held = held_.get()] { held->answer_requests(); });
}

FolderClaim::~FolderClaim() {
  if (held_->wake_write) (void)::write(held_->wake_write.get(), "x", 1);
  if (held_->answering.joinable()) held_->answering.join();
  // The sockets go before the locks: a successor binds its own only once it
  // holds the lock, and must not lose it to this cleanup.
  for (auto& folder : held_->folders) {
    if (folder.listener) ::unlink(folder.socket_path.c_str());
    folder.listener.reset();
  }
  for (auto& folder : held_->folders) folder.lock.reset();
}

void FolderClaim::listen(FrontHandler handler) {
  std::lock_guard lock(held_->mutex);
  held_->handler = std::move(handler);
}

bool ask_to_front(const fs::path& folder) {
  Fd folder_fd;
  auto address = socket_address(folder, folder_fd);
  if (!address) return false;
  Fd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection) return false;
  if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) return false;
  if (!send_all(connection.get(), kRequest)) return false;
  return read_line(connection.get(), kAnswerWait) == kAnswer;
}

namespace {

// Starts listening beside the lock; a socket file left by a launcher that
// ended without cleaning up is replaced. Without a socket the claim holds
// all the same (a later start then waits for the lock).
void start_listening(FolderClaim::Held::Folder& held) {
  auto address = socket_address(held.dir, held.folder);
  if (!address) return;
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return;
  held.socket_path = held.dir / kSocketName;
  ::unlink(address->sun_path);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) return;
  ::chmod(address->sun_path, 0600);
  if (::listen(listener.get(), 8) != 0) return;
  held.listener = std::move(listener);
}

}  // namespace

Result<ClaimOutcome> claim_folders(const std::vector<fs::path>& folders, std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    auto held = std::make_unique<FolderClaim::Held>();
    std::optional<fs::path> busy;
    for (const auto& folder : folders) {
      Fd lock = open_lock(folder);
      if (!lock) continue;
      if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        busy = folder;
        break;
      }
      held->folders.push_back({folder, {}, std::move(lock), {}, {}});
    }
    if (!busy) {
      for (auto& folder : held->folders) start_listening(folder);
      int wake[2];
      if (::pipe2(wake, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
      held->wake_read = Fd(wake[0]);
      held->wake_write = Fd(wake[1]);
      return ClaimOutcome(std::make_unique<FolderClaim>(std::move(held)));
    }
    // Release what was taken, so the holder is never kept waiting on us.
    held.reset();
    if (ask_to_front(*busy)) return ClaimOutcome(OtherLauncher{});
    if (std::chrono::steady_clock::now() >= until) {
      return fail("another launcher holds " + busy->string() + " and does not answer");
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace vb
