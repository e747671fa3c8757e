/*
 * Finds which listening sockets a TCP connection to one IPv4 address and port would reach, using
 * the /proc/net/tcp and tcp6 tables. read_table splits each row into its ten leading fields and
 * keeps listeners on the port. It classes each row's local address as exact, IPv4 wildcard, IPv6
 * wildcard or elsewhere. reached_listeners then prefers exact bindings and falls back to the
 * wildcards.
 */
#include "game/listen_table.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "base/file_text.hpp"

namespace vb::game {

namespace {

// The state column holds the kernel's TCP state in hex; 0A is TCP_LISTEN.
constexpr std::string_view kListenState = "0A";

// Where a listener is bound, as far as a connection to one IPv4 address
// is concerned.
enum class Bound { exact, ipv4_wildcard, ipv6_wildcard, elsewhere };

struct Row {
  Bound bound = Bound::elsewhere;
  TableListener listener;
};

template <class T>
bool read_number(std::string_view text, T& value, int base = 10) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be consumed, so "1F90x" fails rather than reading 0x1F90.
  return ec == std::errc{} && end == text.data() + text.size();
}

// A table's address: 8 hex digits for each 32-bit word, the word as the
// kernel keeps it (network byte order) printed as a number of this
// machine's byte order, so reading the number back gives the word's bytes.
template <std::size_t N>
std::optional<std::array<std::uint32_t, N>> read_words(std::string_view hex) {
  if (hex.size() != 8 * N) return std::nullopt;
  std::array<std::uint32_t, N> words{};
  for (std::size_t i = 0; i < N; ++i) {
    if (!read_number(hex.substr(8 * i, 8), words[i], 16)) return std::nullopt;
  }
  return words;
}

Bound bound_ipv4(std::string_view hex, in_addr_t address) {
  const auto words = read_words<1>(hex);
  if (!words) return Bound::elsewhere;
  if ((*words)[0] == address) return Bound::exact;
  return (*words)[0] == INADDR_ANY ? Bound::ipv4_wildcard : Bound::elsewhere;
}

Bound bound_ipv6(std::string_view hex, in_addr_t address) {
  const auto words = read_words<4>(hex);
  if (!words) return Bound::elsewhere;
  const auto [w0, w1, w2, w3] = *words;
  if (w0 != 0 || w1 != 0) return Bound::elsewhere;
  if (w2 == 0 && w3 == 0) return Bound::ipv6_wildcard;
  // An IPv4-mapped address ::ffff:a.b.c.d has 0000FFFF as its third word in network order.
  if (w2 != htonl(0xFFFF)) return Bound::elsewhere;  // not IPv4-mapped
  if (w3 == address) return Bound::exact;
  return w3 == INADDR_ANY ? Bound::ipv4_wildcard : Bound::elsewhere;
}

// The listening rows of one table on `port`.
void read_table(std::string_view table, bool ipv6, in_addr_t address, std::uint16_t port, std::vector<Row>& rows) {
  table.remove_prefix(std::min(table.size(), table.find('\n') + 1));  // the heading
  while (!table.empty()) {
    std::string_view line = table.substr(0, table.find('\n'));
    table.remove_prefix(std::min(table.size(), line.size() + 1));
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
    std::array<std::string_view, 10> fields;
    std::size_t count = 0;
    while (count < fields.size()) {
      const auto start = line.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      fields[count++] = line.substr(0, line.find(' '));
      line.remove_prefix(fields[count - 1].size());
    }
    // Rows with fewer than ten fields, or that are not listening, are skipped.
    if (count < fields.size() || fields[3] != kListenState) continue;
    const std::string_view local = fields[1];
    const auto colon = local.find(':');
    std::uint16_t row_port = 0;
    // The port is hex, so "1F90" matches port 8080.
    if (colon == std::string_view::npos || !read_number(local.substr(colon + 1), row_port, 16) || row_port != port) {
      continue;
    }
    Row row;
    // Field 7 is the uid and field 9 the inode; a zero inode leaves the row out.
    if (!read_number(fields[7], row.listener.uid) || !read_number(fields[9], row.listener.inode) ||
        row.listener.inode == 0) {
      continue;
    }
    const std::string_view hex = local.substr(0, colon);
    row.bound = ipv6 ? bound_ipv6(hex, address) : bound_ipv4(hex, address);
    if (row.bound != Bound::elsewhere) rows.push_back(row);
  }
}

}  // namespace

std::vector<TableListener> reached_listeners(std::string_view tcp, std::string_view tcp6, in_addr_t address,
                                             std::uint16_t port) {
  std::vector<Row> rows;
  read_table(tcp, false, address, port, rows);
  read_table(tcp6, true, address, port, rows);
  const auto bound = [&](Bound b) { return [b](const Row& row) { return row.bound == b; }; };
  std::vector<TableListener> reached;
  const auto take = [&](auto keep) {
    for (const Row& row : rows) {
      if (keep(row)) reached.push_back(row.listener);
    }
  };
  // A socket bound to the exact address wins, and the wildcard rows are then ignored.
  if (std::ranges::any_of(rows, bound(Bound::exact))) {
    take(bound(Bound::exact));
    return reached;
  }
  take(bound(Bound::ipv4_wildcard));
  const std::vector<TableListener> ipv4_wildcards = reached;
  // IPv6 wildcards are added when there is no IPv4 wildcard, or when an IPv4 wildcard has the same
  // uid.
  take([&](const Row& row) {
    return row.bound == Bound::ipv6_wildcard &&
           (ipv4_wildcards.empty() || std::ranges::any_of(ipv4_wildcards, [&](const TableListener& v4) {
              return v4.uid == row.listener.uid;
            }));
  });
  return reached;
}

std::vector<TableListener> reached_listeners(in_addr_t address, std::uint16_t port) {
  const auto tcp = read_file_bytes("/proc/net/tcp");
  const auto tcp6 = read_file_bytes("/proc/net/tcp6");
  // A table that cannot be read is treated as empty text, so it contributes no rows.
  return reached_listeners(tcp ? std::string_view(*tcp) : std::string_view(),
                           tcp6 ? std::string_view(*tcp6) : std::string_view(), address, port);
}

}  // namespace vb::game
