// Which listener a connection to 127.0.0.1 reaches, read from socket tables
// as an x86 kernel writes them (each 32-bit word of an address printed in
// the machine's byte order: 127.0.0.1 is 0100007F).
#include "game/listen_table.hpp"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vb::game {
namespace {

// The port the connection is aimed at; rows print it as the four hex digits "9C40", so a row with
// "409C" (its bytes swapped) names another port and is not reached.
constexpr std::uint16_t kPort = 0x9C40;
// Two user ids: rows default to kOurs, and cases mix in kOther to show when listeners of both
// users are reached and when only one is.
constexpr uid_t kOurs = 1000;
constexpr uid_t kOther = 65534;

// One line of a socket table; the defaults give a listening socket (state 0A) of our user on the
// game's port, so a case spells out only what differs.
struct Row {
  std::string address;  // 8 hex digits in tcp, 32 in tcp6
  uid_t uid = kOurs;
  ino_t inode = 0;
  const char* port = "9C40";
  const char* state = "0A";
};

// Builds text in the layout of the kernel's tcp and tcp6 tables: a header, then one line per row
// numbered from 0, the remote address all zeros (32 hex digits for IPv6), uid and inode in their
// columns, and fixed filler elsewhere.
std::string table(const std::vector<Row>& rows, bool ipv6) {
  std::string text = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  const std::string remote = ipv6 ? std::string(32, '0') + ":0000" : "00000000:0000";
  int sl = 0;
  for (const Row& row : rows) {
    text += "  " + std::to_string(sl++) + ": " + row.address + ":" + row.port + " " + remote + " " + row.state +
            " 00000000:00000000 00:00000000 00000000  " + std::to_string(row.uid) + "        0 " +
            std::to_string(row.inode) + " 1 0000000000000000 100 0 0 10 0\n";
  }
  return text;
}

const std::string kLoopback = "0100007F";
const std::string kAnyV4 = "00000000";
const std::string kAnyV6(32, '0');
// ::ffff:a.b.c.d as three 32-bit words in machine byte order (0, 0, then bytes 00 00 FF FF printed
// as FFFF0000), with the IPv4 word after them unchanged, so kMapped + kLoopback is
// ::ffff:127.0.0.1.
const std::string kMapped = "0000000000000000FFFF0000";  // ::ffff: before the IPv4 word

// 127.0.0.2 up to 127.0.0.65 on the game's port, another user's.
std::vector<Row> decoys() {
  std::vector<Row> rows;
  for (unsigned last = 2; last <= 65; ++last) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02X00007F", last);
    rows.push_back({hex, kOther, 1000 + last});
  }
  return rows;
}

// Appends each extra Row to the first vector, which puts the game's row after the decoys.
template <class... T>
std::vector<Row> rows(std::vector<Row> first, T... more) {
  (first.push_back(more), ...);
  return first;
}

TEST(ListenTableTest, TheListenersAConnectionTo127001Reaches) {
  struct Case {
    const char* name;
    std::vector<Row> tcp;
    std::vector<Row> tcp6;
    std::vector<ino_t> reached;
  };
  const Case cases[] = {
      {"the game after another user's listeners on other loopback addresses",
       rows(decoys(), Row{kLoopback, kOurs, 1}), {}, {1}},
      {"the game before them", rows({Row{kLoopback, kOurs, 1}}, Row{"2A00007F", kOther, 2}), {}, {1}},
      {"only listeners on other addresses", decoys(), {{kMapped + "0200007F", kOurs, 1}, {"00000000000000000000000001000000", kOurs, 2}}, {}},
      {"another port or state",
       {{kLoopback, kOurs, 1, "9C41"}, {kLoopback, kOurs, 2, "9C40", "01"}, {kAnyV4, kOurs, 3, "409C"}},
       {},
       {}},
      {"the wildcard when nothing is bound to the address", rows(decoys(), Row{kAnyV4, kOurs, 1}), {}, {1}},
      {"the exact address before the wildcard", {{kAnyV4, kOther, 1}, {kLoopback, kOurs, 2}}, {}, {2}},
      {"an IPv6 listener on the IPv4-mapped address", {{kAnyV4, kOther, 1}}, {{kMapped + kLoopback, kOurs, 2}}, {2}},
      {"[::] takes IPv4 when alone", {}, {{kAnyV6, kOther, 1}}, {1}},
      {"[::] of another user beside 0.0.0.0 takes IPv6 alone", {{kAnyV4, kOurs, 1}}, {{kAnyV6, kOther, 2}}, {1}},
      {"[::] of the same user beside 0.0.0.0 may share its connections", {{kAnyV4, kOther, 1}},
       {{kAnyV6, kOther, 2}}, {1, 2}},
      {"::ffff:0.0.0.0 is a wildcard", {}, {{kMapped + kAnyV4, kOurs, 1}}, {1}},
      {"sockets sharing the address", {{kLoopback, kOurs, 1}, {kLoopback, kOurs, 2}}, {{kMapped + kLoopback, kOurs, 3}},
       {1, 2, 3}},
      {"lines that cannot be read", {{"0100007", kOurs, 1}, {"0100007G", kOurs, 2}, {kLoopback, kOurs, 0}}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ino_t> reached;
    // The destination goes in network byte order; the inodes are sorted before comparing, since
    // the test does not fix the order in which listeners come back.
    for (const auto& listener : reached_listeners(table(c.tcp, false), table(c.tcp6, true), htonl(INADDR_LOOPBACK), kPort)) {
      reached.push_back(listener.inode);
    }
    std::ranges::sort(reached);
    EXPECT_EQ(reached, c.reached);
  }
}

TEST(ListenTableTest, EachListenerComesWithTheUserWhoMadeIt) {
  const std::string tcp = table({{"0200007F", kOurs, 7}, {kLoopback, kOther, 8}}, false);
  EXPECT_EQ(reached_listeners(tcp, "", htonl(INADDR_LOOPBACK), kPort), (std::vector<TableListener>{{8, kOther}}));
  EXPECT_TRUE(reached_listeners("", "", htonl(INADDR_LOOPBACK), kPort).empty()) << "no tables";
}

}  // namespace
}  // namespace vb::game
