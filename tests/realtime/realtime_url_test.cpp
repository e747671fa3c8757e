#include "realtime/realtime_url.hpp"

#include <gtest/gtest.h>

namespace {

TEST(RealtimeUrl, SchemeHostPortAndToken) {
  struct Case {
    const char* server_url;
    const char* token;
    std::string base;     // before "/ws?..."
    std::string encoded;  // after "token="
  };
  const Case cases[] = {
      {"https://game.example:7443/", "abc", "wss://game.example:7443", "abc"},
      {"http://127.0.0.1:7350", "abc", "ws://127.0.0.1:7350", "abc"},
      {"game.example:7350", "abc", "ws://game.example:7350", "abc"},
      {"  https://game.example:7443//\n", "abc", "wss://game.example:7443", "abc"},
      {"https://game.example/nakama/", "abc", "wss://game.example/nakama", "abc"},
      // Only the lower-case schemes are recognised; these never connect.
      {"HTTPS://game.example", "abc", "ws://HTTPS://game.example", "abc"},
      {"Http://game.example", "abc", "ws://Http://game.example", "abc"},
      // The token is trimmed, then encoded byte by byte.
      {"http://h", " a b+c/d=e\xC3\xA4-._~Z9 ", "ws://h", "a%20b%2Bc%2Fd%3De%C3%A4-._~Z9"},
      {"http://h", "t\r\nX-Injected: 1", "ws://h", "t%0D%0AX-Injected%3A%201"},
      {"http://h", "\t\n", "ws://h", ""},
  };
  // Each case expects the fixed query "lang=en&status=true&format=json&token=" between the base
  // and the encoded token, so any change to that query breaks every case.
  for (const auto& c : cases) {
    EXPECT_EQ(vb::realtime::realtime_url(c.server_url, c.token),
              c.base + "/ws?lang=en&status=true&format=json&token=" + c.encoded)
        << c.server_url << " / " << c.token;
  }
}

}  // namespace
