// SHA-256 digests and Base64, computed with OpenSSL.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace vb::crypto {

// Incremental SHA-256: feed any number of chunks, then finish. After a finish
// the object starts over with an empty input.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  std::array<std::uint8_t, 32> finish();
  // The digest as 64 lower-case hexadecimal digits.
  std::string finish_hex();

 private:
  ::evp_md_ctx_st* ctx_;
};

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal form of bytes.
std::string to_hex(std::string_view bytes);

// Standard Base64 (RFC 4648 alphabet with "+" and "/"), padded with "=", no
// line breaks.
std::string base64_encode(std::string_view bytes);

// The bytes of Base64 in the URL alphabet ("-" and "_"), with or without
// "=" padding; nothing when it is not such text. For short texts (tokens).
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace vb::crypto
