// The check of the game's listener against real sockets: the full search
// finds the processes that hold it, and the cheap check that the found game
// is confirmed with notices when the socket or a holder changed since.
#include "game/found_game.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vb::game {
namespace {

// A socket of this process listening on 127.0.0.1:`port` (0: a free port).
int listen_on_loopback(std::uint16_t port = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TEST(FoundGameTest, TheCheapCheckNoticesAListenerMadeAnew) {
  int fd = listen_on_loopback();
  ASSERT_GE(fd, 0);
  const std::uint16_t port = port_of(fd);
  const auto found = find_own_listener(port);
  ASSERT_TRUE(found) << "this process's own listener";
  ASSERT_EQ(found->holders.size(), 1u);
  EXPECT_EQ(found->holders[0].process.pid(), ::getpid());
  EXPECT_EQ(found->holders[0].fd, fd);
  EXPECT_TRUE(listener_unchanged(*found, port));

  // Moved to another descriptor: the holder no longer holds it where it was found.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, fd + 1);
  ::close(fd);
  EXPECT_FALSE(listener_unchanged(*found, port));
  ::close(moved);

  fd = listen_on_loopback(port);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(listener_unchanged(*found, port)) << "the socket made anew is not the one found";
  EXPECT_TRUE(find_own_listener(port)) << "a full search finds it";
  ::close(fd);
  EXPECT_FALSE(listener_unchanged(*found, port));
  EXPECT_FALSE(find_own_listener(port)) << "nothing listens";
}

TEST(FoundGameTest, AHolderThatChangesItsUserAfterTheSearch) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can change a process's user";
  const int fd = listen_on_loopback();
  ASSERT_GE(fd, 0);
  const std::uint16_t port = port_of(fd);
  int go[2];
  int done[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
  // A child holds the socket alone, and becomes user 65534 when told.
  const pid_t child = ::fork();
  if (child == 0) {
    char byte = 0;
    if (::read(go[0], &byte, 1) == 1 && ::setgid(65534) == 0 && ::setuid(65534) == 0) (void)!::write(done[1], &byte, 1);
    for (;;) ::pause();
  }
  ::close(fd);
  ::close(go[0]);
  ::close(done[1]);

  const auto found = find_own_listener(port);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->holders.size(), 1u);
  EXPECT_EQ(found->holders[0].process.pid(), child);
  EXPECT_TRUE(listener_unchanged(*found, port));

  char byte = 1;
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  ASSERT_EQ(::read(done[0], &byte, 1), 1) << "the child did not change its user";
  EXPECT_FALSE(listener_unchanged(*found, port));
  EXPECT_FALSE(find_own_listener(port));

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(go[1]);
  ::close(done[0]);
}

}  // namespace
}  // namespace vb::game
