#include "base/folder_claim.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>


namespace vb {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kLockName = "launcher.lock";
constexpr const char* kSocketName = "launcher.sock";
constexpr std::string_view kRequest = "front\n";
constexpr std::string_view kAnswer = "ok\n";
// How long an asker waits for the holder's answer, which needs the holder's
// main thread.
constexpr auto kAnswerWait = 5s;
constexpr auto kRetryPause = 100ms;
// How long the holder gives a connection to bring its request; an asker
// sends it right after connecting.
constexpr auto kRequestWait = 1s;
// Connections the holder keeps waiting for their request at once; beyond
// this the oldest is dropped, so a crowd of silent clients costs a few
// descriptors and delays nobody.
constexpr std::size_t kMaxWaiting = 32;
constexpr int kBacklog = 64;
// Something other than a socket in the socket's place: a holder that has
// just taken the lock replaces it at once; one still there after this is
// reported.
constexpr auto kInTheWayGrace = 1s;
// Rounds of replacing what stands in the lock's place before giving up on a
// folder whose entry keeps changing.
constexpr int kLockRounds = 8;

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

std::chrono::milliseconds left_until(Clock::time_point until) {
  return std::max(0ms, std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()));
}

std::string error_text(int error) { return std::strerror(error); }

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

const char* kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

bool is_regular(const Fd& fd) {
  struct stat st {};
  return ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes what stands in the place of the folder's lock file (a link, a
// folder, a pipe) and puts an empty lock file there. Replacements in one
// folder go one at a time under a lock on the folder itself, and each looks
// again before it removes anything: so one start never removes the lock
// file that another has just put there.
Status replace_lock_entry(const fs::path& folder, Clock::time_point until) {
  const fs::path path = folder / kLockName;
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail("cannot open " + folder.string() + ": " + error_text(errno));
  while (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return fail("cannot lock " + folder.string() + ": " + error_text(errno));
    if (Clock::now() >= until) return fail("another start keeps " + folder.string() + " locked");
    std::this_thread::sleep_for(10ms);
  }
  struct stat st {};
  if (::fstatat(dir.get(), kLockName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};  // gone meanwhile: the next open creates it
    return fail("cannot look at " + path.string() + ": " + error_text(errno));
  }
  if (S_ISREG(st.st_mode)) return {};  // another start replaced it first
  if (::unlinkat(dir.get(), kLockName, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    return fail(path.string() + " is " + kind_of(st.st_mode) + ", not the launcher's lock file, and cannot be removed (" +
                error_text(errno) + "): remove it");
  }
  // EEXIST: another start created the file meanwhile, which is as good.
  Fd created(::openat(dir.get(), kLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  return {};
}

// The folder's lock file, a regular file, opened (created when missing);
// whatever else stands in its place is replaced first. None when the folder
// can be written by nobody and holds no lock file (a read-only disk). An
// error when the lock file's place holds something that cannot be replaced.
Result<Fd> open_lock(const fs::path& folder, Clock::time_point until) {
  make_folders(folder);
  const fs::path path = folder / kLockName;
  // Never blocking: a pipe planted here would hold a plain open forever.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  for (int round = 0; round < kLockRounds; ++round) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0600));
    const int create_error = fd ? 0 : errno;
    if (!fd) fd = Fd(::open(path.c_str(), O_RDONLY | kFlags));
    const int open_error = fd ? 0 : errno;
    if (fd && is_regular(fd)) return fd;
    fd.reset();
    // The open met something other than a file (or found nothing to open);
    // what stands there now decides, as another start may have changed it.
    const bool met_other = create_error == 0 || create_error == ELOOP || create_error == EISDIR ||
                           create_error == ENXIO || create_error == ENODEV;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail("cannot look at " + path.string() + ": " + error_text(errno));
      if (met_other) continue;
      return Fd{};  // nothing there, and nothing can be created there
    }
    if (S_ISREG(st.st_mode)) {
      if (met_other) continue;
      return fail("cannot open " + path.string() + ": " + error_text(open_error));
    }
    if (auto replaced = replace_lock_entry(folder, until); !replaced) return fail(std::move(replaced.error()));
  }
  return fail(path.string() + " keeps being replaced by something other than a file");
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

// Reads one short answer within `wait`.
std::string read_line(int fd, std::chrono::milliseconds wait) {
  std::string line;
  const auto until = Clock::now() + wait;
  while (line.size() < 16 && !line.ends_with('\n')) {
    const auto left = left_until(until);
    if (left <= 0ms || !readable(fd, left)) break;
    char buffer[16];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer) - line.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line;
}

// Sends a few bytes into a fresh connection, whose buffer always holds them;
// never waits.
bool send_short(int fd, std::string_view text) {
  ssize_t n;
  do {
    n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(text.size());
}

// `unanswered`: a listener took the request (or had its queue full) and gave
// no answer; `unreachable`: nobody listens there (no socket, or one left by a
// launcher that ended); `in_the_way`: no socket but something else stands at
// its place.
enum class Asked { fronted, unanswered, unreachable, in_the_way };

// Asks the holder of `folder` to come to the front, never past `until`. The
// connection is made without waiting: a holder whose queue is full (frozen,
// or crowded) is unanswered at once.
Asked ask(const fs::path& folder, Clock::time_point until) {
  Fd folder_fd;
  auto address = socket_address(folder, folder_fd);
  if (!address) return Asked::unreachable;
  Fd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!connection) return Asked::unanswered;
  if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    if (errno == EAGAIN) return Asked::unanswered;
    struct stat st {};
    const bool other = ::lstat(address->sun_path, &st) == 0 && !S_ISSOCK(st.st_mode);
    return other ? Asked::in_the_way : Asked::unreachable;
  }
  if (!send_short(connection.get(), kRequest)) return Asked::unanswered;
  const bool answered = read_line(connection.get(), std::min<std::chrono::milliseconds>(kAnswerWait, left_until(until))) == kAnswer;
  return answered ? Asked::fronted : Asked::unanswered;
}

// A connection the holder has taken, waiting for its request.
struct Waiting {
  Fd connection;
  std::string request;
  Clock::time_point until;
};

enum class Heard { request, more, wrong };

// Reads what has come in without waiting.
Heard hear(Waiting& waiting) {
  for (;;) {
    char buffer[16];
    const ssize_t n = ::recv(waiting.connection.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return Heard::more;
    if (n <= 0) return Heard::wrong;
    waiting.request.append(buffer, static_cast<std::size_t>(n));
    if (waiting.request == kRequest) return Heard::request;
    if (!kRequest.starts_with(waiting.request)) return Heard::wrong;
  }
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
  void answer(std::vector<Waiting>& asking);
};

void FolderClaim::Held::answer(std::vector<Waiting>& asking) {
  FrontHandler front;
  {
    std::lock_guard lock(mutex);
    front = handler;
  }
  // No answer while there is no window (not yet, or closing): the asker
  // tries again, and finally waits for the lock. Requests that came in
  // together are answered by one coming to the front.
  if (front && front()) {
    for (auto& waiting : asking) send_short(waiting.connection.get(), kAnswer);
  }
  asking.clear();
}

// One thread answers every connection without waiting on any of them: each
// is read as its bytes come, given kRequestWait in all, and a crowd beyond
// kMaxWaiting loses its oldest.
void FolderClaim::Held::answer_requests() {
  std::vector<int> listeners;
  for (const auto& folder : folders) {
    if (folder.listener) listeners.push_back(folder.listener.get());
  }
  std::deque<Waiting> waiting;  // oldest first, so in the order of their ends
  std::vector<Waiting> asking;
  std::vector<pollfd> watched;
  for (;;) {
    watched.clear();
    watched.push_back({wake_read.get(), POLLIN, 0});
    for (int listener : listeners) watched.push_back({listener, POLLIN, 0});
    for (const auto& w : waiting) watched.push_back({w.connection.get(), POLLIN, 0});
    const int wait = waiting.empty() ? -1 : static_cast<int>(left_until(waiting.front().until).count());
    if (::poll(watched.data(), watched.size(), wait) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched.front().revents != 0) return;

    const auto now = Clock::now();
    std::deque<Waiting> still;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Waiting& w = waiting[i];
      const Heard heard = watched[1 + listeners.size() + i].revents != 0 ? hear(w) : Heard::more;
      if (heard == Heard::request) asking.push_back(std::move(w));
      else if (heard == Heard::more && w.until > now) still.push_back(std::move(w));
    }
    waiting = std::move(still);

    for (std::size_t i = 0; i < listeners.size(); ++i) {
      if (watched[1 + i].revents == 0) continue;
      // At most one queue's worth per round, so the others are looked at too.
      for (int taken = 0; taken < kBacklog; ++taken) {
        Fd connection(::accept4(listeners[i], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection) break;
        Waiting w{std::move(connection), {}, now + kRequestWait};
        switch (hear(w)) {
          case Heard::request:
            asking.push_back(std::move(w));
            break;
          case Heard::more:
            waiting.push_back(std::move(w));
            if (waiting.size() > kMaxWaiting) waiting.pop_front();
            break;
          case Heard::wrong:
            break;
        }
      }
    }
    if (!asking.empty()) answer(asking);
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

bool ask_to_front(const fs::path& folder) { return ask(folder, Clock::now() + kAnswerWait) == Asked::fronted; }

namespace {

// Starts listening beside the lock; whatever a launcher that ended without
// cleaning up left there (its socket), or was put there instead (a file, a
// link, an empty folder), is replaced. Without a socket the claim holds all
// the same; a later start then reports what stands in the way.
void start_listening(FolderClaim::Held::Folder& held) {
  auto address = socket_address(held.dir, held.folder);
  if (!address) return;
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return;
  held.socket_path = held.dir / kSocketName;
  struct stat st {};
  if (::lstat(address->sun_path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) ::rmdir(address->sun_path);
    else ::unlink(address->sun_path);
  }
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) return;
  ::chmod(address->sun_path, 0600);
  if (::listen(listener.get(), kBacklog) != 0) return;
  held.listener = std::move(listener);
}

}  // namespace

Result<ClaimOutcome> claim_folders(const std::vector<fs::path>& folders, std::chrono::milliseconds patience) {
  const auto until = Clock::now() + patience;
  auto in_the_way_since = Clock::time_point::max();  // max: nothing in the way
  for (;;) {
    auto held = std::make_unique<FolderClaim::Held>();
    std::vector<fs::path> busy;  // the folders another launcher holds
    for (const auto& folder : folders) {
      auto lock = open_lock(folder, until);
      if (!lock) return fail(std::move(lock.error()));
      if (!*lock) continue;
      if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) {
        busy.push_back(folder);
        // Release what was taken, so the holder is never kept waiting on us.
        held->folders.clear();
      } else if (busy.empty()) {
        held->folders.push_back({folder, {}, std::move(*lock), {}, {}});
      }  // else free, and let go at once (with `lock`): only held ones are asked
    }
    if (busy.empty()) {
      for (auto& folder : held->folders) start_listening(folder);
      int wake[2];
      if (::pipe2(wake, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
      held->wake_read = Fd(wake[0]);
      held->wake_write = Fd(wake[1]);
      return ClaimOutcome(std::make_unique<FolderClaim>(std::move(held)));
    }
    held.reset();
    // The holder listens beside each lock it holds, yet one of its sockets
    // may be gone or may never have been made (a read-only folder): each is
    // asked in turn, and the first answer ends this start. Something in a
    // socket's place is reported only while no other socket can carry the
    // request.
    bool reachable = false;
    const fs::path* in_the_way = nullptr;
    for (const auto& folder : busy) {
      const Asked asked = ask(folder, until);
      if (asked == Asked::fronted) return ClaimOutcome(OtherLauncher{});
      if (asked == Asked::unanswered) reachable = true;
      if (asked == Asked::in_the_way && in_the_way == nullptr) in_the_way = &folder;
    }
    const auto now = Clock::now();
    if (in_the_way != nullptr && !reachable) {
      in_the_way_since = std::min(in_the_way_since, now);
      if (now - in_the_way_since >= kInTheWayGrace || now >= until) {
        return fail("another launcher holds " + in_the_way->string() + ", and " +
                    (*in_the_way / kSocketName).string() + " is not its socket: remove it");
      }
    } else {
      in_the_way_since = Clock::time_point::max();
    }
    if (now >= until) return fail("another launcher holds " + busy.front().string() + " and does not answer");
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(kRetryPause, left_until(until)));
  }
}

}  // namespace vb
