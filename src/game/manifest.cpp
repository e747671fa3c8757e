/*
 * Fetches the update manifest over HTTP and reads its JSON body. Each transport, status and reader
 * failure becomes one of three German error texts for the page.
 */
#include "game/manifest.hpp"

#include <utility>

#include "base/http/client.hpp"
#include "base/http/wait_limits.hpp"

namespace vb::game {

Result<RemoteManifest> parse_remote_manifest(std::string_view body) {
  auto manifest = json::read<RemoteManifest>(body);
  // Keeps only the reader's error text, which the fetch prefixes.
  if (!manifest) return fail(manifest.error().text());
  return std::move(*manifest);
}

namespace {

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

boost::asio::awaitable<Result<RemoteManifest>> fetch_remote_manifest(http::Client& client, std::string url) {
  http::Request request;
  request.url = std::move(url);
  request.max_body = kMaxManifestBytes;
  http::limit_waits(request);
  auto response = co_await client.request(std::move(request));
  if (!response) {
    const http::Error& error = response.error();
    // A failed request that still carries a status is classified by it. Errors with a 2xx status
    // concern the body.
    if (error.kind == http::Error::Kind::NoResponse)
      co_return fail("Update-Manifest nicht erreichbar: " + http::failure_text(error));
    if (!is_success(error.status)) co_return fail("Manifest-Fehler HTTP " + std::to_string(error.status));
    co_return fail("Ungueltiges Update-Manifest: " + http::failure_text(error));
  }
  // A response can arrive whole but with a non-2xx status. Its body is then not read.
  if (!is_success(response->status)) co_return fail("Manifest-Fehler HTTP " + std::to_string(response->status));
  auto manifest = parse_remote_manifest(response->body);
  if (!manifest) co_return fail("Ungueltiges Update-Manifest: " + manifest.error());
  co_return std::move(*manifest);
}

}  // namespace vb::game
