#include "game/found_game.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "base/guarded.hpp"
#include "game/game_process.hpp"

namespace vb::game {

namespace {

constexpr std::string_view kListenState = "0A";

// A listening socket as /proc/net/tcp shows it: its inode and the user who
// made it.
struct Listening {
  ino_t inode = 0;
  uid_t uid = 0;
};

// The socket listening on `port` in one of /proc/net/tcp or tcp6; none when
// there is none.
std::optional<Listening> listening_in(const char* table, std::uint16_t port) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
    std::string_view rest(line);
    std::string_view fields[10];
    std::size_t count = 0;
    while (count < std::size(fields)) {
      const auto start = rest.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const auto end = rest.find(' ');
      fields[count++] = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (count < std::size(fields) || fields[3] != kListenState) continue;
    const std::string_view local = fields[1];
    const auto colon = local.rfind(':');
    if (colon == std::string_view::npos) continue;
    unsigned value = 0;
    const std::string_view hex = local.substr(colon + 1);
    if (std::from_chars(hex.data(), hex.data() + hex.size(), value, 16).ec != std::errc{} || value != port) continue;
    Listening found;
    const std::string_view digits = fields[9];
    const std::string_view uid = fields[7];
    if (std::from_chars(digits.data(), digits.data() + digits.size(), found.inode).ec == std::errc{} &&
        std::from_chars(uid.data(), uid.data() + uid.size(), found.uid).ec == std::errc{} && found.inode != 0) {
      return found;
    }
  }
  return std::nullopt;
}

// The descriptor link ("socket:[inode]") of the socket that listens on
// `port`, none when nothing listens there or the socket was made by another
// user.
std::optional<std::string> listening_socket(std::uint16_t port) {
  auto found = listening_in("/proc/net/tcp", port);
  if (!found) found = listening_in("/proc/net/tcp6", port);
  if (!found || found->uid != ::geteuid()) return std::nullopt;
  return "socket:[" + std::to_string(found->inode) + "]";
}

// True when every user id of the process (real, effective, saved, file
// system) is this launcher's. Read from its status: the owner of its /proc
// folder is root for a process that changed its user (it is not dumpable).
bool runs_as_us(int proc, const char* pid) {
  const std::string status_name = std::string(pid) + "/status";
  const int fd = ::openat(proc, status_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return false;
  const std::string_view status(buffer, static_cast<std::size_t>(n));
  auto at = status.find("\nUid:");
  if (at == std::string_view::npos) return false;
  std::string_view ids = status.substr(at + 5);
  ids = ids.substr(0, ids.find('\n'));
  const uid_t self = ::geteuid();
  int count = 0;
  while (true) {
    const auto start = ids.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    ids.remove_prefix(start);
    uid_t id = 0;
    const auto [end, ec] = std::from_chars(ids.data(), ids.data() + ids.size(), id);
    if (ec != std::errc{} || id != self) return false;
    ids.remove_prefix(static_cast<std::size_t>(end - ids.data()));
    ++count;
  }
  return count == 4;
}

bool holds_socket(pid_t pid, std::string_view link_text) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  char target[64];
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
    if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == link_text) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

struct FoundGame {
  FileStamp stamp;
  GameProcess process;
  std::chrono::steady_clock::time_point confirmed;
};

Guarded<std::optional<FoundGame>>& found_game() {
  static Guarded<std::optional<FoundGame>> slot;
  return slot;
}

}  // namespace

std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{.path = path,
                   .device = st.st_dev,
                   .inode = st.st_ino,
                   .size = st.st_size,
                   .modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::optional<pid_t> listener_pid(std::uint16_t port) {
  const auto link_text = listening_socket(port);
  if (!link_text) return std::nullopt;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::optional<pid_t> owner;
  const uid_t self = ::geteuid();
  while (const dirent* entry = ::readdir(proc)) {
    pid_t pid = 0;
    const std::string_view name(entry->d_name);
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{} || pid <= 0) continue;
    // A quick sift first: a process of ours shows as ours, or as root's when
    // it is not dumpable.
    struct ::stat st {};
    if (::fstatat(::dirfd(proc), entry->d_name, &st, 0) != 0 || (st.st_uid != self && st.st_uid != 0)) continue;
    if (runs_as_us(::dirfd(proc), entry->d_name) && holds_socket(pid, *link_text)) {
      owner = pid;
      break;
    }
  }
  ::closedir(proc);
  return owner;
}

bool found_game_still_runs(const FileStamp& stamp, std::chrono::steady_clock::time_point now) {
  return found_game().update([&](std::optional<FoundGame>& found) {
    if (!found) return false;
    if (found->stamp == stamp && now - found->confirmed < kFoundGameReconfirm && !found->process.has_ended()) {
      return true;
    }
    found.reset();
    return false;
  });
}

void remember_found_game(const FileStamp& stamp, std::uint16_t port, std::chrono::steady_clock::time_point now) {
  forget_found_game();
  const auto pid = listener_pid(port);
  if (!pid) return;
  const int pidfd = open_process_descriptor(*pid);
  if (pidfd < 0) return;
  GameProcess process(*pid, pidfd);
  // The descriptor was opened after the search: make sure it is still the
  // process that holds the socket, not a new one under a reused id.
  const auto link_text = listening_socket(port);
  if (!link_text || !holds_socket(*pid, *link_text)) return;
  found_game().set(FoundGame{.stamp = stamp, .process = std::move(process), .confirmed = now});
}

void forget_found_game() {
  found_game().update([](std::optional<FoundGame>& found) { found.reset(); });
}

}  // namespace vb::game
