// Whose is the game's listener, and the game the launcher did not start but
// found through its interface file (the launcher reopened while the game
// runs, or the game started another way).
//
// Before a request to the game, the listener that a connection to the
// game's address and port reaches (listen_table.hpp) must have been made by
// this user, and every process seen holding it must run as this user:
// another local user's program gets neither the secret nor the session, and
// cannot pose as the game. Only a launcher run as root can see other users'
// holders; one that is not relies on the socket's maker alone. The full
// search reads every process's descriptor table under /proc; its cost grows
// with the processes of the machine.
//
// Once the game has answered a ping, its listener and the processes that
// hold it are remembered, each by its process descriptor and the descriptor
// through which it holds the socket. Until a holder ends or the file
// changes, asking whether the game still runs costs a look at the file's
// stamp and at the holders' process descriptors, not a request to the game.
// A ping still confirms the game every kFoundGameReconfirm, so a game that
// stays alive but no longer answers reads as ended after a while; before
// that ping the remembered listener is checked again through the socket
// tables and the holders' own descriptors (listener_to_reconfirm),
// not by a full search. That check sees a listener that changed (closed,
// another socket in its place, another user's), a holder that ended,
// dropped the descriptor or changed its user; it cannot see a process that
// got the descriptor after the full search (inherited by a new child,
// passed over a local socket). Requests that carry the player's session go
// out only after a full search of their own.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "game/game_process.hpp"

namespace vb::game {

// How long a found game counts as running on the strength of its process
// alone before it is asked again.
inline constexpr std::chrono::seconds kFoundGameReconfirm{30};

// What identifies one writing of the interface file.
struct FileStamp {
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`, none when it cannot be looked at.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

// A process that holds the game's listener, and through which descriptor.
struct ListenerHolder {
  GameProcess process;
  int fd = -1;
  ino_t inode = 0;
};

// The listening sockets that a connection to the game's address on a port
// reaches (several when they share the port), all made by this user, and
// the processes seen holding them, all running as this user.
struct OwnListener {
  std::vector<ino_t> sockets;
  std::vector<ListenerHolder> holders;  // never empty
};

// The full search: none when nothing listens where a connection to the
// game's address on `port` goes, when a listener there was made by another
// user, when a process that holds one runs with a user id not this user's
// (a descriptor inherited or passed counts as its holder's), or when no
// holder can be seen. A launcher that does not run as root cannot read
// other users' descriptor tables: only root's launcher sees their holders.
std::optional<OwnListener> find_own_listener(std::uint16_t port);

// True when the listener is still what a connection to the game's address
// on `port` reaches and every holder still holds it through the same
// descriptor and runs as this user (the cheap check; see above for what it
// cannot see).
bool listener_unchanged(const OwnListener& listener, std::uint16_t port);

// True when the game found with this file stamp is known to run: every
// holder of its listener lives and its last answer is younger than the
// reconfirm period. False means: read the file and ping again. A changed
// file or a holder that ended makes the found game forgotten.
bool found_game_known_running(const FileStamp& stamp, std::chrono::steady_clock::time_point now);

// The listener to ping before the found game is confirmed again: the one
// remembered for this file stamp and port when it passes the cheap check,
// else the full search's.
std::optional<OwnListener> listener_to_reconfirm(const FileStamp& stamp, std::uint16_t port);

// The game of the file with `stamp` has answered a ping on `port` through
// `listener`: remember it, confirmed at `now`.
void remember_found_game(const FileStamp& stamp, std::uint16_t port, OwnListener listener,
                         std::chrono::steady_clock::time_point now);

// No found game any more (no file, no answer).
void forget_found_game();

}  // namespace vb::game
