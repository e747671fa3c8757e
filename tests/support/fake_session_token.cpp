/*
 * Signs and checks HS256 session tokens, with the base64url and UUID helpers they rely on.
 * sign_session_token serialises the claims, base64url-encodes a fixed header and the payload, and
 * signs the text "header.payload" with HMAC-SHA256. verify_session_token splits the token on
 * exactly two dots and checks the signature before decoding anything. It then requires alg HS256,
 * an unexpired exp and a non-empty uid. Both directions go through base64url and from_base64url,
 * so a padded segment never verifies.
 */
#include "fake_session_token.hpp"

#include <algorithm>
#include <array>
#include <random>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <boost/json.hpp>

#include "base/crypto.hpp"

namespace vb::test {

namespace json = boost::json;

namespace {

std::string hmac_sha256(std::string_view key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // The digest buffer is sized for any algorithm, and `size` reports the real length (32 bytes for
  // SHA-256); the result is raw bytes, not hex.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), digest.data(), &size);
  return std::string(reinterpret_cast<const char*>(digest.data()), size);
}

// Compares without stopping at the first difference.
bool same_bytes(std::string_view a, std::string_view b) {
  // Only a length mismatch returns early; equal-length inputs are scanned to the end whichever
  // byte differs.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Verification looks only at "alg", so a header with other fields or key order still passes when
// the signature matches.
constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

}  // namespace

std::string sign_session_token(std::string_view key, const SessionClaims& claims) {
  json::object payload;
  payload["tid"] = claims.token_id;
  payload["uid"] = claims.user_id;
  payload["usn"] = claims.username;
  // An empty vars map writes no "vrs" key at all.
  if (!claims.vars.empty()) {
    json::object vars;
    for (const auto& [name, value] : claims.vars) vars[name] = value;
    payload["vrs"] = std::move(vars);
  }
  payload["exp"] = claims.expires_at;
  payload["iat"] = claims.issued_at;
  std::string signed_part = base64url(kHeader) + "." + base64url(json::serialize(payload));
  // The signature covers the encoded text itself, which is why verification hashes the token's own
  // prefix rather than re-serialising claims.
  return signed_part + "." + base64url(hmac_sha256(key, signed_part));
}

std::optional<SessionClaims> verify_session_token(std::string_view key, std::string_view token, std::int64_t now) {
  const auto first = token.find('.');
  // For "a.b.c", first=1 and second=3 with no third dot, so it is accepted; "a.b" and "a.b.c.d"
  // both return nullopt.
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  const auto signature = from_base64url(token.substr(second + 1));
  // The signature is checked before the header or payload is decoded or parsed.
  if (!signature || !same_bytes(*signature, hmac_sha256(key, token.substr(0, second)))) return std::nullopt;

  const auto header_text = from_base64url(token.substr(0, first));
  const auto payload_text = from_base64url(token.substr(first + 1, second - first - 1));
  if (!header_text || !payload_text) return std::nullopt;
  boost::system::error_code ec;
  auto header = json::parse(*header_text, ec);
  if (ec || !header.is_object()) return std::nullopt;
  const auto* alg = header.get_object().if_contains("alg");
  if (!alg || !alg->is_string() || alg->get_string() != "HS256") return std::nullopt;
  auto payload = json::parse(*payload_text, ec);
  if (ec || !payload.is_object()) return std::nullopt;
  const auto& object = payload.get_object();

  const auto text = [&](std::string_view name) -> std::string {
    const auto* v = object.if_contains(name);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
  };
  // Only integer JSON numbers count, so an exp written as a floating value reads as missing.
  const auto number = [&](std::string_view name) -> std::optional<std::int64_t> {
    const auto* v = object.if_contains(name);
    if (v && v->is_int64()) return v->get_int64();
    if (v && v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
    return std::nullopt;
  };
  const auto exp = number("exp");
  // Expiry is exclusive: with exp 100, now 100 is already rejected.
  if (!exp || now >= *exp) return std::nullopt;  // an expiry is required

  SessionClaims claims{.token_id = text("tid"),
                       .user_id = text("uid"),
                       .username = text("usn"),
                       .expires_at = *exp,
                       .issued_at = number("iat").value_or(0)};
  // tid and usn may be missing or non-string and become empty, but uid may not.
  if (claims.user_id.empty()) return std::nullopt;
  if (const auto* vars = object.if_contains("vrs"); vars && vars->is_object()) {
    for (const auto& [name, value] : vars->get_object()) {
      // Session variables whose values are not strings are skipped.
      if (value.is_string()) claims.vars[std::string(name)] = std::string(value.get_string());
    }
  }
  return claims;
}

std::string base64url(std::string_view bytes) {
  std::string out = crypto::base64_encode(bytes);
  // Bytes "\xfb\xff" encode to "+/8=" and come out as "-_8".
  std::ranges::replace(out, '+', '-');
  std::ranges::replace(out, '/', '_');
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::optional<std::string> from_base64url(std::string_view text) {
  // Any '=' is refused outright, matching the unpadded form this file writes.
  if (text.find('=') != std::string_view::npos) return std::nullopt;
  return crypto::base64url_decode(text);
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

std::string random_uuid() {
  // One engine per thread, seeded once, so concurrent callers need no lock.
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  std::array<unsigned char, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const auto word = engine();
    // Two 64-bit draws fill the 16 bytes, least significant byte first.
    for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
  }
  // These set version nibble 4 and variant bits 10xx, so the result is a version-4 UUID that
  // passes is_uuid.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  const std::string hex = crypto::to_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace vb::test
