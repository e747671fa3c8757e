#include "realtime/ws_connection.hpp"

#include <openssl/ssl.h>

#include <type_traits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/url/parse.hpp>

#include "base/trusted_ca.hpp"

namespace vb::realtime {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Completion as a tuple whose first element is the error: failures of the
// connection are expected and answered, not thrown.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

struct Endpoint {
  bool tls = false;
  std::string host;  // to look up and to find in the certificate (IPv6 without brackets)
  std::string port;
  std::string host_header;  // as the URL writes it, port included
  std::string target;       // path and query
};

Result<Endpoint> parse_endpoint(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return fail("unreadable address");
  const boost::urls::url_view& u = *parsed;
  Endpoint e;
  if (u.scheme_id() == boost::urls::scheme::wss) {
    e.tls = true;
  } else if (u.scheme_id() != boost::urls::scheme::ws) {
    return fail("not a ws:// or wss:// address");
  }
  e.host = u.host_address();
  if (e.host.empty()) return fail("no host in the address");
  e.port = u.port().empty() ? (e.tls ? "443" : "80") : std::string(u.port());
  e.host_header = u.encoded_host_and_port();
  e.target = u.encoded_target();
  if (e.target.empty()) e.target = "/";
  return e;
}

// Decides whether a server name goes into the TLS handshake: a literal address is sent without
// one.
bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// A configured CA file replaces the system's default verify paths. verify_peer makes the handshake
// fail on a chain these authorities do not vouch for. Each failing step ends the connect with a
// text that names the step.
Result<std::shared_ptr<ssl::context>> make_tls_context() {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  const std::string ca_file = trusted_ca_file();
  if (ca_file.empty()) {
    context->set_default_verify_paths(ec);
  } else {
    context->load_verify_file(ca_file, ec);
  }
  if (ec) return fail("certificate authorities: " + ec.message());
  context->set_verify_mode(ssl::verify_peer, ec);
  if (ec) return fail("certificate check: " + ec.message());
  return context;
}

// Closes the socket when it goes out of scope and ignores errors, so the ping loop closes it on
// every exit, by co_return or by cancellation.
struct SocketCloser {
  tcp::socket& socket;
  ~SocketCloser() {
    boost::system::error_code ignored;
    socket.close(ignored);
  }
};

// True for any kind of cancellation, not only a terminal one.
bool cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

template <class NextLayer>
class Connection final : public WsConnection {
  // Any layer other than plain tcp_stream counts as TLS; open_connection builds only
  // ssl_stream<tcp_stream> besides it.
  static constexpr bool kTls = !std::is_same_v<NextLayer, beast::tcp_stream>;

 public:
  // tls_ is declared before ws_, so it is destroyed after the stream that holds a reference to the
  // context.
  template <class... Args>
  explicit Connection(std::shared_ptr<ssl::context> tls, Args&&... next_layer)
      : tls_(std::move(tls)), ws_(std::forward<Args>(next_layer)...) {}

  // One expiry on the lowest layer covers connect, TLS handshake and upgrade together, and it is
  // cleared at the end so that the served connection has no deadline.
  asio::awaitable<std::expected<void, ConnectFailure>> open(const Endpoint& e,
                                                            const tcp::resolver::results_type& addresses,
                                                            ConnectLimits limits) {
    auto& socket = beast::get_lowest_layer(ws_);
    socket.expires_after(limits.timeout);
    // Tries the resolved addresses in turn until one connects; the error is the last one's.
    auto [connect_error, address] = co_await socket.async_connect(addresses, as_result);
    if (connect_error) co_return std::unexpected(ConnectFailure{"connection: " + connect_error.message()});
    if constexpr (kTls) {
      auto& tls = ws_.next_layer();
      if (!is_ip_address(e.host) && SSL_set_tlsext_host_name(tls.native_handle(), e.host.c_str()) != 1) {
        co_return std::unexpected(ConnectFailure{"TLS: server name not accepted"});
      }
      // During the handshake the certificate must name e.host, or the handshake fails.
      tls.set_verify_callback(ssl::host_name_verification(e.host));
      auto [tls_error] = co_await tls.async_handshake(ssl::stream_base::client, as_result);
      if (tls_error) co_return std::unexpected(ConnectFailure{"TLS: " + tls_error.message()});
    }
    // Set before any read; a larger message fails its read, which ends serve.
    ws_.read_message_max(limits.max_message);
    websocket::response_type answer;
    auto [upgrade_error] = co_await ws_.async_handshake(answer, e.host_header, e.target, as_result);
    if (upgrade_error) {
      // A 101 answer counts as no refusal, so status stays 0 for it; any other status, for example
      // 401, is passed on to the caller.
      const int status = answer.result_int() == 101 ? 0 : static_cast<int>(answer.result_int());
      co_return std::unexpected(ConnectFailure{"upgrade: " + upgrade_error.message(), status});
    }
    socket.expires_never();
    co_return std::expected<void, ConnectFailure>{};
  }

  asio::awaitable<bool> send_text(std::string_view text) override {
    // Marks outgoing frames as text.
    ws_.text(true);
    auto [error, sent] = co_await ws_.async_write(asio::buffer(text.data(), text.size()), as_result);
    co_return !error;
  }

  asio::awaitable<void> serve(std::chrono::milliseconds keep_alive, TextHandler on_text) override {
    heard_ = false;
    // Pings, pongs and close frames also count as something heard, so a server that only answers
    // pings keeps the connection alive.
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { heard_ = true; });
    // Two loops on this strand, one pending read and the keep-alive timer;
    // when either ends, the other is cancelled and the connection is over.
    const auto executor = co_await asio::this_coro::executor;
    auto reader = read_messages(std::move(on_text));
    auto pinger = send_pings(keep_alive);
    auto loops = asio::experimental::make_parallel_group(asio::co_spawn(executor, std::move(reader), asio::deferred),
                                                         asio::co_spawn(executor, std::move(pinger), asio::deferred));
    // wait_for_one cancels the other loop as soon as either one finishes.
    co_await loops.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  }

 private:
  asio::awaitable<void> read_messages(TextHandler on_text) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [error, size] = co_await ws_.async_read(buffer, as_result);
      if (error) co_return;
      heard_ = true;
      // Checked after the read, because a read can complete with data after its cancellation; this
      // keeps anything from reaching on_text once serve is cancelled.
      if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
      // Binary messages are read, then dropped with the buffer contents.
      if (ws_.got_text()) on_text(std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size()));
      buffer.consume(buffer.size());
    }
  }

  // Pings every period, the first one a period from now. A ping that nothing
  // at all followed within a period means the server is gone. However this
  // loop ends (cancelled too), it closes the socket: a pending websocket read
  // does not always end when it is cancelled, a read on a closed socket does.
  asio::awaitable<void> send_pings(std::chrono::milliseconds period) {
    // Declared first, so it is destroyed last, after the timer.
    const SocketCloser closer{beast::get_lowest_layer(ws_).socket()};
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Deadlines advance from a fixed start rather than from each wake-up, so a slow ping does not
    // shift the schedule: with a 30 s period the pings are due at 30 s, 60 s and 90 s after the
    // call.
    auto next = std::chrono::steady_clock::now();
    bool pinged = false;
    for (;;) {
      next += period;
      timer.expires_at(next);
      auto [wait_error] = co_await timer.async_wait(as_result);
      if (wait_error) co_return;
      // The first tick only pings; from the second on, a whole period with neither a message nor a
      // control frame ends the loop and, through the closer, the connection.
      if (pinged && !heard_) co_return;
      heard_ = false;
      auto [ping_error] = co_await ws_.async_ping({}, as_result);
      if (ping_error) co_return;
      pinged = true;
    }
  }

  std::shared_ptr<ssl::context> tls_;  // outlives the stream that uses it
  websocket::stream<NextLayer> ws_;
  bool heard_ = false;  // something arrived since the last ping
};

// Builds the connection over the chosen layer and opens it; it answers it as the interface only
// once open succeeded.
template <class NextLayer>
asio::awaitable<std::expected<std::unique_ptr<WsConnection>, ConnectFailure>> open_connection(std::shared_ptr<ssl::context> tls,
                                                                        const Endpoint& e,
                                                                        const tcp::resolver::results_type& addresses,
                                                                        ConnectLimits limits) {
  const auto executor = co_await asio::this_coro::executor;
  std::unique_ptr<Connection<NextLayer>> connection;
  if constexpr (std::is_same_v<NextLayer, beast::tcp_stream>) {
    connection = std::make_unique<Connection<NextLayer>>(nullptr, executor);
  } else {
    // The reference is taken before tls is moved into the connection, so the ssl_stream is still
    // built on the same context.
    auto& context = *tls;
    connection = std::make_unique<Connection<NextLayer>>(std::move(tls), executor, context);
  }
  auto opened = co_await connection->open(e, addresses, limits);
  // On failure the connection is destroyed here, which drops its socket.
  if (!opened) co_return pass_on(opened);
  co_return std::unique_ptr<WsConnection>(std::move(connection));
}

}  // namespace

asio::awaitable<std::expected<std::unique_ptr<WsConnection>, ConnectFailure>> connect_ws(std::string url,
                                                                                        ConnectLimits limits) {
  auto endpoint = parse_endpoint(url);
  if (!endpoint) co_return std::unexpected(ConnectFailure{std::move(endpoint.error())});
  std::shared_ptr<ssl::context> tls;
  if (endpoint->tls) {
    auto context = make_tls_context();
    if (!context) co_return std::unexpected(ConnectFailure{std::move(context.error())});
    tls = std::move(*context);
  }
  // The resolver runs on the awaiting coroutine's executor, like every later operation.
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [lookup_error, addresses] = co_await resolver.async_resolve(endpoint->host, endpoint->port, as_result);
  if (lookup_error) co_return std::unexpected(ConnectFailure{"name look-up: " + lookup_error.message()});
  // The TLS context is created only when the scheme is wss, so its presence picks the layer.
  if (tls) co_return co_await open_connection<beast::ssl_stream<beast::tcp_stream>>(std::move(tls), *endpoint, addresses, limits);
  co_return co_await open_connection<beast::tcp_stream>(nullptr, *endpoint, addresses, limits);
}

}  // namespace vb::realtime
