/*
 * Turns the game server's HTTP address into the URL of its realtime WebSocket endpoint, keeping
 * host, port and path and swapping only the scheme.
 */
#include "realtime/realtime_url.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "base/text.hpp"
#include "server/client.hpp"

namespace vb::realtime {

std::string realtime_url(std::string_view server_url, std::string_view token) {
  const std::string base = server::base_url(server_url);
  std::string_view rest = base;
  std::string url;
  if (rest.starts_with("https://")) {
    url = "wss://";
    rest.remove_prefix(8);
  } else {
    url = "ws://";
    if (rest.starts_with("http://")) rest.remove_prefix(7);
  }
  url += rest;
  url += "/ws?lang=en&status=true&format=json&token=";
  url += boost::urls::encode(text::trim(token), boost::urls::unreserved_chars);
  return url;
}

}  // namespace vb::realtime
