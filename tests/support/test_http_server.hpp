// A small HTTP/1.1 server on 127.0.0.1 for tests of the HTTP client: every
// request goes to the test's handler, whose reply may come after a delay.
// Plain or TLS (certificate and key from PEM files). Runs on its own threads;
// the handler may be called from several of them at once.
//
// This header stays free of Beast so test files compile quickly.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/client.hpp"

namespace vb::test {

struct ReceivedRequest {
  std::string method;
  std::string target;
  http::Headers headers;  // names as sent
  std::string body;

  std::optional<std::string_view> header(std::string_view name) const { return http::find_header(headers, name); }
};

struct Reply {
  int status = 200;
  http::Headers headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // waits before answering
  // The body goes out in pieces of this many bytes (0: at once), each
  // followed by `pause`.
  std::size_t piece = 0;
  std::chrono::milliseconds pause{0};
  // Sends only this many bytes of the body (announcing all of it), then
  // closes the connection.
  std::optional<std::size_t> cut_after;
  // Sent in chunked coding, with no Content-Length.
  bool chunked = false;
  // Sends only this many bytes of the body (announcing all of it), then
  // keeps the connection open without a word more.
  std::optional<std::size_t> stall_after;
  // The body again and again, without end (no length; the connection is
  // closed after it, which never comes).
  bool endless = false;
  // When valid, the reply waits until it is ready (after `delay`).
  std::shared_future<void> hold;
};

struct TlsFiles {
  std::string certificate_chain;  // PEM file
  std::string private_key;        // PEM file
};

class TestHttpServer {
 public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  explicit TestHttpServer(Handler handler, std::optional<TlsFiles> tls = std::nullopt);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  unsigned short port() const;
  // "http://127.0.0.1:<port>" (or https) followed by the path.
  std::string url(std::string_view path = "/") const;
  // Connections accepted so far.
  std::size_t connections() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A test certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, made with the openssl command into `folder`.
struct TestCertificates {
  std::string ca_file;  // PEM of the authority, for SSL_CERT_FILE
  TlsFiles server;
};
Result<TestCertificates> make_test_certificates(const std::string& folder);

}  // namespace vb::test
