/*
 * Ends TLS for a plain backend on loopback: each client first completes a handshake, then gets its
 * own backend connection, and two relay coroutines copy bytes, one each way. Everything runs on
 * one io_context thread, so the relays need no strand.
 */
#include "tls_front.hpp"

#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vb::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// Copies until either side ends, then closes both.
template <class From, class To>
asio::awaitable<void> relay(From& from, To& to, tcp::socket& close_after) {
  // 16 KiB per direction, held in the coroutine frame.
  char chunk[16 * 1024];
  for (;;) {
    auto [read_error, size] = co_await from.async_read_some(asio::buffer(chunk), as_result);
    if (read_error) break;
    auto [write_error, written] = co_await asio::async_write(to, asio::buffer(chunk, size), as_result);
    if (write_error) break;
  }
  boost::system::error_code ignored;
  // Closing this socket makes the other direction's pending read or write fail, so it ends too.
  close_after.close(ignored);
}

}  // namespace

struct TlsFront::Impl {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  tcp::endpoint backend;
  std::thread thread;

  asio::awaitable<void> serve(tcp::socket client) {
    // Shared so that both relays keep the streams alive until each has finished.
    auto secure = std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(client), tls);
    auto plain = std::make_shared<tcp::socket>(io);
    auto [handshake_error] = co_await secure->async_handshake(asio::ssl::stream_base::server, as_result);
    if (handshake_error) co_return;
    // The backend is dialled only after a good handshake, so failed handshakes never reach it.
    auto [connect_error] = co_await plain->async_connect(backend, as_result);
    if (connect_error) co_return;
    // The way back runs beside this one; each keeps both ends alive.
    asio::co_spawn(io, [secure, plain]() -> asio::awaitable<void> {
      // This direction closes the client's TCP socket when it ends; the forward one closes the
      // backend socket.
      co_await relay(*plain, *secure, secure->next_layer());
    }, asio::detached);
    co_await relay(*secure, *plain, *plain);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(as_result);
      if (error) co_return;
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

TlsFront::TlsFront(std::uint16_t backend_port, const TlsFiles& certificate) : impl_(std::make_unique<Impl>()) {
  impl_->tls.use_certificate_chain_file(certificate.certificate_chain);
  impl_->tls.use_private_key_file(certificate.private_key, asio::ssl::context::pem);
  const auto loopback = asio::ip::make_address("127.0.0.1");
  impl_->backend = tcp::endpoint(loopback, backend_port);
  // Port 0: the system picks a free port, read back by port().
  tcp::endpoint endpoint(loopback, 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

TlsFront::~TlsFront() {
  impl_->io.stop();
  // Joined before impl_ is freed, since the thread uses it.
  impl_->thread.join();
}

std::uint16_t TlsFront::port() const { return impl_->acceptor.local_endpoint().port(); }

}  // namespace vb::test
