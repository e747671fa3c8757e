// A TLS front for a plain test server: accepts TLS on 127.0.0.1 with the
// given certificate and relays the bytes both ways to 127.0.0.1:backend_port,
// so that a plain fake server can be reached as https:// or wss://. Runs on
// its own thread.
#pragma once
#include <cstdint>
#include <memory>

#include "test_http_server.hpp"

namespace vb::test {

class TlsFront {
 public:
  TlsFront(std::uint16_t backend_port, const TlsFiles& certificate);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  std::uint16_t port() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vb::test
