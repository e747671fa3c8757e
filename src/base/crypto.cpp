/*
 * Wraps OpenSSL's EVP digest and Base64 block routines. Sha256 owns one EVP context and
 * re-initialises it after each finish, so one object can hash input after input. The hex and
 * Base64 helpers build their text on top of it. base64url_decode maps the URL alphabet to the
 * standard one and restores the padding before handing the text to OpenSSL.
 */
#include "base/crypto.hpp"

#include <new>
#include <utility>

#include <openssl/evp.h>

namespace vb::crypto {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  // A failed allocation or initialisation is raised as bad_alloc, so a constructed object starts
  // with a ready context.
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  // Swapping hands this object's old context to `other`, whose destructor frees it.
  std::swap(ctx_, other.ctx_);
  return *this;
}

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, digest.data(), &length);
  // Without this re-initialisation, the next update would act on a finalised context.
  EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
  return digest;
}

std::string Sha256::finish_hex() {
  const auto digest = finish();
  // The 32 digest bytes are viewed as chars, so to_hex yields 64 digits.
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.finish_hex();
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // For byte 0xA7, the high nibble 10 gives 'a' and the low nibble 7 gives '7'.
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0f]);
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  // Every 3 bytes, and a final partial group, become 4 characters: 5 bytes give 4*((5+2)/3) = 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length; encode in slices that fit.
  constexpr std::size_t kSlice = 3 * (1u << 28);
  std::size_t written = 0;
  // The slice is a multiple of 3, so only the last slice can carry padding and the pieces join
  // without gaps.
  for (std::size_t pos = 0; pos < bytes.size(); pos += kSlice) {
    const std::size_t n = std::min(kSlice, bytes.size() - pos);
    written += EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                               reinterpret_cast<const unsigned char*>(bytes.data() + pos), static_cast<int>(n));
  }
  out.resize(written);
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  while (text.ends_with('=')) text.remove_suffix(1);
  // With the '=' removed, a length of 1 mod 4 cannot be Base64, because one lone character holds
  // only 6 bits; texts over 2^20 characters are refused.
  if (text.size() % 4 == 1 || text.size() > (1u << 20)) return std::nullopt;
  std::string standard(text);
  for (char& c : standard) {
    // The standard-alphabet '+' and '/' are refused, so only URL-alphabet text is accepted.
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
    else if (c == '+' || c == '/') return std::nullopt;
  }
  // For 22 characters, 22 % 4 = 2, so two '=' are appended to make 24.
  const std::size_t padding = (4 - standard.size() % 4) % 4;
  standard.append(padding, '=');
  std::string out(3 * (standard.size() / 4), '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(standard.data()),
                                      static_cast<int>(standard.size()));
  // A negative count means a character outside the alphabet. Otherwise, for example, 24 characters
  // give 18 bytes, and removing the 2 padding bytes leaves 16.
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the bytes the padding stands for as zeros.
  out.resize(static_cast<std::size_t>(written) - padding);
  return out;
}

}  // namespace vb::crypto
