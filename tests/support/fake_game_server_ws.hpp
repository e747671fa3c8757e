// The websocket side of the fake game server: a hook for upgrades of "/ws".
// Kept apart from fake_game_server.hpp because it needs Beast.
#pragma once
#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "fake_game_server.hpp"

namespace vb::test {

using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Takes over a connection whose request is a websocket upgrade of "/ws"
// (query included in the request's target). It runs on the server's
// io_context thread and owns the stream from then on; it usually spawns its
// own coroutine there. The upgrade has been recorded like any request.
using UpgradeHandler = std::function<void(boost::beast::tcp_stream stream, UpgradeRequest request)>;

// Without a handler an upgrade of "/ws" is refused with 404.
void set_upgrade_handler(FakeGameServer& server, UpgradeHandler handler);

// The io_context that serves the fake server's connections.
boost::asio::io_context& server_io_context(FakeGameServer& server);

}  // namespace vb::test
