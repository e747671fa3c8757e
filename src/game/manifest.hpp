// The update manifest: a small JSON document naming the offered game
// version, the address of its zip archive and the archive's SHA-256.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/json/read.hpp"
#include "base/result.hpp"

namespace vb::http { class Client; }

namespace vb::game {

// Every member is optional; values are kept exactly as written (users trim).
struct RemoteManifest {
  std::string version;
  std::string download_url;
  std::string sha256;            // 64 hexadecimal digits, either case
  std::uint64_t size_bytes = 0;  // the archive's size, for progress without a Content-Length
  std::string changelog;

  bool operator==(const RemoteManifest&) const = default;
};
constexpr auto json_record(json::tag<RemoteManifest>) {
  using namespace json;
  using R = RemoteManifest;
  return record<R>("RemoteManifest", field("version", &R::version), field("download_url", &R::download_url),
                   field("sha256", &R::sha256), field("size_bytes", &R::size_bytes),
                   field("changelog", &R::changelog));
}

// Reads a whole answer body: one JSON object, only white space after it;
// other members ignored; one of the five given twice, null or of another
// type (a size with a fraction or an exponent) is an error naming the fault.
Result<RemoteManifest> parse_remote_manifest(std::string_view body);

// A manifest is a small document; a body beyond this is not read whole.
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;

// GETs the manifest at `url` with the shared client and the shared wait
// limits (a host that does not connect or goes silent is given up) and reads
// it. Errors: "Update-Manifest nicht erreichbar: {}" (not sent or no answer;
// http::kWaitedTooLongText when a wait limit ran out), "Manifest-Fehler
// HTTP {}" (status outside 2xx), "Ungueltiges Update-Manifest: {}" (a body
// that broke off or is larger than kMaxManifestBytes, or the reader's text).
boost::asio::awaitable<Result<RemoteManifest>> fetch_remote_manifest(http::Client& client, std::string url);

}  // namespace vb::game
