// Which listening TCP sockets a connection to a local IPv4 address and port
// reaches, read from the kernel's socket tables (/proc/net/tcp and tcp6).
// The kernel hands a new connection to a listener bound to the exact
// address (an IPv6 listener bound to its IPv4-mapped form ::ffff:a.b.c.d
// counts as one) and only when there is none to a wildcard listener:
// 0.0.0.0 (or ::ffff:0.0.0.0), or [::] when that takes IPv4 too (it does
// unless IPV6_V6ONLY is set). A listener on another address with the same
// port (127.0.0.2, say) never gets it, whatever order the table lists it in.
#pragma once
#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vb::game {

// A listening socket as the table shows it.
struct TableListener {
  ino_t inode = 0;
  uid_t uid = 0;  // the user who made the socket; it stays when the socket is passed on

  bool operator==(const TableListener&) const = default;
};

// The listeners in the tables' text (each with its heading line) that a
// connection to `address` (in_addr's s_addr: network byte order) on `port`
// may reach: those bound to the exact address, else the wildcard ones. More
// than one when sockets share the port (SO_REUSEPORT): each of them may get
// the connection. The table does not show IPV6_V6ONLY; a [::] listener made
// by another user than every 0.0.0.0 listener beside it is left out, since
// the kernel lets the two share the port only when the [::] one takes IPv6
// alone. Lines that cannot be read are passed over.
std::vector<TableListener> reached_listeners(std::string_view tcp, std::string_view tcp6, in_addr_t address,
                                             std::uint16_t port);

// The same from this system's tables; empty when neither can be read.
std::vector<TableListener> reached_listeners(in_addr_t address, std::uint16_t port);

}  // namespace vb::game
