// The address of the game server's realtime endpoint for one session.
#pragma once
#include <string>
#include <string_view>

namespace vb::realtime {

// "wss://" for a server address beginning with "https://", "ws://" for
// "http://" (both matched in lower case only) and "ws://" before any other
// address, then "/ws?lang=en&status=true&format=json&token=" and the trimmed
// token percent-encoded byte by byte (only A-Z, a-z, 0-9 and "-._~" stay).
// The address is trimmed and loses its trailing "/" first.
std::string realtime_url(std::string_view server_url, std::string_view token);

}  // namespace vb::realtime
