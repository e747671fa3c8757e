#include "game/found_game.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "base/guarded.hpp"
#include "game/game_command.hpp"
#include "game/listen_table.hpp"

namespace vb::game {

namespace {

in_addr_t game_address() { return ::inet_addr(kGameHost); }

std::string socket_link(ino_t inode) { return "socket:[" + std::to_string(inode) + "]"; }

// True when every user id of the process (real, effective, saved, file
// system) is this launcher's. Read from its status: the owner of its /proc
// folder is root for a process that changed its user (it is not dumpable).
bool runs_as_us(pid_t pid) {
  const std::string status_name = "/proc/" + std::to_string(pid) + "/status";
  const int fd = ::open(status_name.c_str(), O_RDONLY | O_CLOEXEC);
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

// The listeners a connection to the game's address on `port` reaches, when
// each was made by this user.
std::optional<std::vector<ino_t>> own_sockets(std::uint16_t port) {
  const auto listeners = reached_listeners(game_address(), port);
  if (listeners.empty()) return std::nullopt;
  std::vector<ino_t> sockets;
  for (const TableListener& listener : listeners) {
    if (listener.uid != ::geteuid()) return std::nullopt;
    sockets.push_back(listener.inode);
  }
  std::ranges::sort(sockets);
  return sockets;
}

// The descriptor through which the process whose descriptor folder is open
// as `fd_dir` holds one of `sockets`, and that socket.
std::optional<std::pair<int, ino_t>> held_socket(int fd_dir, const std::vector<ino_t>& sockets,
                                                 const std::vector<std::string>& links) {
  DIR* dir = ::fdopendir(fd_dir);
  if (dir == nullptr) {
    ::close(fd_dir);
    return std::nullopt;
  }
  std::optional<std::pair<int, ino_t>> held;
  char target[64];
  while (!held) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
    if (n <= 0) continue;
    const auto link = std::ranges::find(links, std::string_view(target, static_cast<std::size_t>(n)));
    const std::string_view name(entry->d_name);
    int fd = -1;
    if (link != links.end() && std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc{}) {
      held.emplace(fd, sockets[static_cast<std::size_t>(link - links.begin())]);
    }
  }
  ::closedir(dir);
  return held;
}

// True while the holder still holds `inode` through its descriptor and runs
// as this user; asked of its process descriptor before and after, so that
// a process id reused meanwhile is not mistaken for the holder.
bool holder_unchanged(const ListenerHolder& holder) {
  if (holder.process.has_ended()) return false;
  const std::string link_name = "/proc/" + std::to_string(holder.process.pid()) + "/fd/" + std::to_string(holder.fd);
  char target[64];
  const ssize_t n = ::readlink(link_name.c_str(), target, sizeof target);
  return n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == socket_link(holder.inode) &&
         runs_as_us(holder.process.pid()) && !holder.process.has_ended();
}

struct FoundGame {
  FileStamp stamp;
  std::uint16_t port = 0;
  OwnListener listener;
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

std::optional<OwnListener> find_own_listener(std::uint16_t port) {
  auto sockets = own_sockets(port);
  if (!sockets) return std::nullopt;
  OwnListener found{.sockets = std::move(*sockets), .holders = {}};
  std::vector<std::string> links;
  for (ino_t socket : found.sockets) links.push_back(socket_link(socket));
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  bool foreign = false;
  while (const dirent* entry = ::readdir(proc)) {
    pid_t pid = 0;
    const std::string_view name(entry->d_name);
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{} || pid <= 0) continue;
    // Unreadable: gone, or another user's (or not dumpable) to a launcher
    // that does not run as root.
    const int fd_dir = ::openat(::dirfd(proc), (std::string(name) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_dir < 0) continue;
    const auto held = held_socket(fd_dir, found.sockets, links);
    if (!held) continue;
    if (!runs_as_us(pid)) {
      foreign = true;
      break;
    }
    const int pidfd = open_process_descriptor(pid);
    if (pidfd < 0) continue;  // ended meanwhile
    found.holders.push_back(ListenerHolder{.process = GameProcess(pid, pidfd), .fd = held->first, .inode = held->second});
  }
  ::closedir(proc);
  if (foreign || found.holders.empty()) return std::nullopt;
  // The process descriptors were opened after the descriptor tables were
  // read: each must still be the process that holds the socket.
  if (!std::ranges::all_of(found.holders, holder_unchanged)) return std::nullopt;
  return found;
}

bool listener_unchanged(const OwnListener& listener, std::uint16_t port) {
  const auto sockets = own_sockets(port);
  return sockets && *sockets == listener.sockets && std::ranges::all_of(listener.holders, holder_unchanged);
}

bool found_game_known_running(const FileStamp& stamp, std::chrono::steady_clock::time_point now) {
  return found_game().update([&](std::optional<FoundGame>& found) {
    if (!found) return false;
    if (found->stamp != stamp ||
        std::ranges::any_of(found->listener.holders, [](const ListenerHolder& h) { return h.process.has_ended(); })) {
      found.reset();
      return false;
    }
    return now - found->confirmed < kFoundGameReconfirm;
  });
}

std::optional<OwnListener> listener_to_reconfirm(const FileStamp& stamp, std::uint16_t port) {
  auto remembered = found_game().update([&](std::optional<FoundGame>& found) {
    std::optional<OwnListener> listener;
    if (found && found->stamp == stamp && found->port == port) listener = std::move(found->listener);
    found.reset();
    return listener;
  });
  if (remembered && listener_unchanged(*remembered, port)) return remembered;
  return find_own_listener(port);
}

void remember_found_game(const FileStamp& stamp, std::uint16_t port, OwnListener listener,
                         std::chrono::steady_clock::time_point now) {
  found_game().set(FoundGame{.stamp = stamp, .port = port, .listener = std::move(listener), .confirmed = now});
}

void forget_found_game() {
  found_game().update([](std::optional<FoundGame>& found) { found.reset(); });
}

}  // namespace vb::game
