/*
 * Serves HTTP/1.1 on a loopback port chosen by the system, passing each parsed request to the
 * test's handler and shaping the answer as its Reply asks. The constructor loads any TLS files,
 * opens the acceptor and runs accept_loop on two threads. Each accepted socket gets its own strand
 * and a serve coroutine, with a TLS handshake first when TLS files were given. serve sends plain
 * replies in one write and hands shaped ones (pieces, cuts, stalls, endless bodies) to
 * write_in_pieces.
 */
#include "test_http_server.hpp"

#include <atomic>
#include <cstdlib>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace vb::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

struct TestHttpServer::Impl {
  Handler handler;
  asio::io_context io;
  asio::ssl::context tls_context{asio::ssl::context::tls_server};
  bool tls = false;
  tcp::acceptor acceptor{io};
  // Atomic because the io threads add to it while the test's thread reads it through
  // connections().
  std::atomic<std::size_t> accepted{0};
  std::vector<std::thread> threads;

  template <class Stream>
  asio::awaitable<void> serve(Stream stream) {
    // Kept across the requests of one connection, so bytes read past one request stay for the
    // next.
    beast::flat_buffer buffer;
    for (;;) {
      bhttp::request_parser<bhttp::string_body> parser;
      // A fresh parser for each request, since a parser reads one message only. Larger bodies fail
      // the read: 256u << 20 is 268,435,456 bytes.
      parser.body_limit(256u << 20);
      auto [read_error, n] = co_await bhttp::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      // End of stream or a malformed request ends the coroutine, and the connection closes with
      // the stream.
      if (read_error) co_return;
      auto& req = parser.get();
      ReceivedRequest received{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
      for (const auto& field : req) received.headers.push_back({std::string(field.name_string()), std::string(field.value())});

      // Runs on an io thread, so calls for different connections can overlap.
      Reply reply = handler(received);
      if (reply.delay.count() > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, reply.delay);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      // Polls every 5 ms instead of blocking, so the io thread stays free for other connections
      // while the test holds this reply. A default shared_future is not valid and skips the wait.
      while (reply.hold.valid() && reply.hold.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(reply.status), req.version()};
      for (const auto& h : reply.headers) res.insert(h.name, h.value);
      res.body() = std::move(reply.body);
      res.keep_alive(req.keep_alive());
      // No prepare_payload, so no Content-Length; Connection: close tells the client the body ends
      // at the close.
      if (reply.endless) res.keep_alive(false);  // the body ends with the connection
      else if (reply.chunked) res.chunked(true);
      else res.prepare_payload();
      // Only replies with no shaping take this one-write path; keep-alive connections loop back
      // for the next request.
      if (reply.piece == 0 && !reply.cut_after && !reply.stall_after && !reply.endless) {
        auto [write_error, m] = co_await bhttp::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
        if (write_error || !res.keep_alive()) co_return;
        continue;
      }
      const bool whole = co_await write_in_pieces(stream, res, reply);
      // An hour keeps the connection silent but open; the destructor's io.stop ends the wait
      // sooner.
      if (whole && reply.stall_after) {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      if (!whole || reply.cut_after || reply.stall_after || !res.keep_alive()) co_return;
    }
  }

  // The head, then the body piece by piece (or only its first bytes, or
  // over and over).
  template <class Stream>
  asio::awaitable<bool> write_in_pieces(Stream& stream, bhttp::response<bhttp::string_body>& res, const Reply& reply) {
    // The serializer writes the head only; the body then goes out raw, so the Content-Length from
    // prepare_payload still announces the full body.
    bhttp::response_serializer<bhttp::string_body> serializer(res);
    auto [head_error, h] = co_await bhttp::async_write_header(stream, serializer, asio::as_tuple(asio::use_awaitable));
    if (head_error) co_return false;
    std::string_view body = res.body();
    if (reply.cut_after) body = body.substr(0, *reply.cut_after);
    if (reply.stall_after) body = body.substr(0, *reply.stall_after);
    const std::size_t piece = reply.piece == 0 ? body.size() : reply.piece;
    // A 10-byte body in pieces of 4 goes out as bytes 0–3, 4–7 and 8–9, since substr stops at the
    // end; with endless, at wraps to 0 and the body starts over.
    for (std::size_t at = 0; at < body.size() || reply.endless; at += piece) {
      if (at >= body.size()) at = 0;
      const auto part = body.substr(at, piece);
      auto [error, n] = co_await asio::async_write(stream, asio::buffer(part.data(), part.size()),
                                                   asio::as_tuple(asio::use_awaitable));
      if (error) co_return false;
      // The pause follows every piece, the last included.
      if (reply.pause.count() > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, reply.pause);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      }
    }
    co_return true;
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      // Each connection on its own strand: one connection's steps never run on both threads at
      // once, while different connections run in parallel.
      auto [error, socket] = co_await acceptor.async_accept(asio::make_strand(io), asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      // Counted before any TLS handshake, so failed handshakes count too.
      ++accepted;
      // The error_code overload: a failed option is ignored and the connection is still served.
      socket.set_option(tcp::no_delay(true), error);
      auto executor = socket.get_executor();
      if (tls) {
        asio::co_spawn(executor, serve_tls(std::move(socket)), asio::detached);
      } else {
        asio::co_spawn(executor, serve(beast::tcp_stream(std::move(socket))), asio::detached);
      }
    }
  }

  asio::awaitable<void> serve_tls(tcp::socket socket) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), tls_context);
    auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
    if (error) co_return;
    co_await serve(std::move(stream));
  }
};

TestHttpServer::TestHttpServer(Handler handler, std::optional<TlsFiles> tls) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  if (tls) {
    impl_->tls = true;
    // These throw on a missing or bad file, before anything listens.
    impl_->tls_context.use_certificate_chain_file(tls->certificate_chain);
    impl_->tls_context.use_private_key_file(tls->private_key, asio::ssl::context::pem);
  }
  // Port 0 lets the system pick a free port; port() reads it back from the acceptor.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Spawned before the threads start, so run() has work and does not return at once.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  for (int i = 0; i < 2; ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
}

TestHttpServer::~TestHttpServer() {
  // Joined before impl_ is freed, since the threads use it.
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
}

unsigned short TestHttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string TestHttpServer::url(std::string_view path) const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

std::size_t TestHttpServer::connections() const { return impl_->accepted; }

Result<TestCertificates> make_test_certificates(const std::string& folder) {
  const std::string d = folder + "/";
  const std::string quiet = " >/dev/null 2>&1";
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The folder is pasted into shell commands unquoted, so it needs a path without spaces or shell
  // characters. Each step uses files from the ones before: authority key and certificate, server
  // key and request, extension file, then the signed server certificate. Keys are prime256v1 EC
  // without a passphrase (-nodes).
  const std::string commands[] = {
      "openssl req -x509" + key + " -keyout " + d + "ca.key -out " + d +
          "ca.pem -days 2 -subj /CN=Vellumbrook-Test-CA -addext basicConstraints=critical,CA:TRUE"
          " -addext keyUsage=critical,keyCertSign,cRLSign" + quiet,
      "openssl req -new" + key + " -keyout " + d + "server.key -out " + d + "server.csr -subj /CN=127.0.0.1" + quiet,
      "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > " + d + "server.ext",
      "openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.pem -CAkey " + d + "ca.key -CAcreateserial -out " + d +
          "server.pem -days 2 -extfile " + d + "server.ext" + quiet,
  };
  for (const auto& command : commands) {
    // The first command with a nonzero status stops the rest, and its text becomes the failure.
    if (std::system(command.c_str()) != 0) return fail("command failed: " + command);
  }
  return TestCertificates{d + "ca.pem", TlsFiles{d + "server.pem", d + "server.key"}};
}

}  // namespace vb::test
