#include "game/installer.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/app_handle.hpp"
#include "base/crypto.hpp"
#include "base/file_output.hpp"
#include "base/http/client.hpp"
#include "base/http/wait_limits.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "game/install_swap.hpp"
#include "game/locations.hpp"
#include "game/manifest.hpp"
#include "game/update_archive.hpp"
#include "game/update_progress.hpp"

namespace vb::game {

namespace {

constexpr const char* kDigestMismatch = "SHA-256 Pruefsumme stimmt nicht ueberein! Update abgebrochen.";
constexpr const char* kNotHttps = "Download-URL muss HTTPS verwenden.";
constexpr const char* kFarBeyondDeclared = "Download abgebrochen: Die Datei ist viel groesser als im Manifest angegeben.";
constexpr const char* kDiskFull = "Download abgebrochen: Zu wenig freier Speicherplatz (256 MB muessen frei bleiben).";

// A download slower than this over the stall period counts as stalled. The
// shared floor of the game server's requests lets an archive of unknown size
// that trickles in at a little more run for good; at 1 KiB/s (under 90 MB a
// day) a game archive does not arrive in any time worth waiting for.
constexpr std::uint32_t kDownloadFloorBytesPerSecond = 1024;

// What a download leaves free on the archive's disk at least.
constexpr std::uint64_t kFreeSpaceMargin = 256ull << 20;

// The most a download may bring when the manifest declares a size: twice
// that and 1 MiB more. Progress saturates at the declared size, so a body
// somewhat larger (a size noted before the archive was rebuilt) still
// installs when its digest matches; one far beyond it is no archive of
// this offer. None for an undeclared size (0).
std::optional<std::uint64_t> download_bound(std::uint64_t declared) {
  if (declared == 0) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t kSlack = 1 << 20;
  return declared > (kMax - kSlack) / 2 ? kMax : declared * 2 + kSlack;
}

std::atomic<bool> install_in_progress{false};

// Holds the one-run-at-a-time flag for as long as it lives.
class RunSlot {
 public:
  RunSlot() : taken_(!install_in_progress.exchange(true)) {}
  ~RunSlot() {
    if (taken_) install_in_progress = false;
  }
  RunSlot(const RunSlot&) = delete;
  RunSlot& operator=(const RunSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  bool taken_;
};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_sha256_hex(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!is_hex_digit(c)) return false;
  return true;
}

// What a run takes from the manifest, trimmed.
struct Offer {
  std::string version;
  std::string download_url;
  std::string sha256;  // lower case
  std::uint64_t size_bytes = 0;
};

Offer offer_of(const RemoteManifest& manifest) {
  return {std::string(text::trim(manifest.version)), std::string(text::trim(manifest.download_url)),
          text::ascii_lower(text::trim(manifest.sha256)), manifest.size_bytes};
}

// The checks in their order: version and address, digest, address rule.
Status check_offer(const Offer& offer) {
  if (offer.version.empty() || offer.download_url.empty())
    return fail("Manifest enthaelt keine Version oder Download-URL.");
  if (!is_sha256_hex(offer.sha256)) return fail("Manifest enthaelt keine gueltige SHA-256-Pruefsumme.");
  if (!is_allowed_download_url(offer.download_url)) return fail(kNotHttps);
  return {};
}

// The archive as it arrives: written, hashed and counted chunk by chunk.
struct Download {
  Download(AppHandle& app, const Path& path, std::string message, std::uint64_t fallback_total)
      : app(app), path(path), message(std::move(message)), fallback_total(fallback_total) {}

  AppHandle& app;
  const Path& path;
  std::string message;  // "Lade v{} herunter ..."
  std::uint64_t fallback_total;

  std::optional<OutputFile> file;
  crypto::Sha256 sha;
  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
  std::optional<std::string> failure;  // why a receiver stopped the transfer
  bool redirect_refused = false;       // a redirect led to an address the rule refuses

  bool on_head(const http::StreamHead& head) {
    if (head.status < 200 || head.status > 299) {
      failure = "Download fehlgeschlagen (HTTP " + std::to_string(head.status) + ").";
      return false;
    }
    total = head.content_length.value_or(fallback_total);
    auto created = OutputFile::create(path);
    if (!created) {
      failure = "Konnte temporaere ZIP-Datei nicht anlegen: " + created.error();
      return false;
    }
    file.emplace(std::move(*created));
    return true;
  }

  // Refuses a chunk that would take the download far beyond the declared
  // size or the disk under its margin.
  bool fits(std::string_view chunk) {
    if (const auto bound = download_bound(fallback_total); bound && chunk.size() > *bound - std::min(downloaded, *bound)) {
      failure = kFarBeyondDeclared;
      return false;
    }
    std::error_code ec;
    const auto space = std::filesystem::space(path.parent_path(), ec);
    if (!ec && space.available < chunk.size() + kFreeSpaceMargin) {
      failure = kDiskFull;
      return false;
    }
    return true;
  }

  bool on_chunk(std::string_view chunk) {
    if (!fits(chunk)) return false;
    if (auto ok = file->write(chunk); !ok) {
      failure = "Schreibfehler beim Download: " + ok.error();
      return false;
    }
    sha.update(chunk);
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    downloaded = chunk.size() > kMax - downloaded ? kMax : downloaded + chunk.size();
    emit_progress(app, "downloading", downloaded, total, message);
    return true;
  }
};

// Downloads into the temporary archive; answers its digest.
boost::asio::awaitable<Result<std::string>> download_archive(Download& download, http::Client& client,
                                                             std::string url) {
  http::Request request;
  request.url = std::move(url);
  http::limit_waits(request);
  request.stall->bytes_per_second = std::max(request.stall->bytes_per_second, kDownloadFloorBytesPerSecond);
  // Every hop keeps to the rule the manifest's address was checked by.
  request.redirect_check = [&download](std::string_view target) {
    if (is_allowed_download_url(target)) return true;
    download.redirect_refused = true;
    return false;
  };
  http::ChunkReceiver on_chunk = [&download](std::string_view chunk) { return download.on_chunk(chunk); };
  http::HeadReceiver on_head = [&download](const http::StreamHead& head) { return download.on_head(head); };
  auto streamed = co_await client.stream(std::move(request), std::move(on_chunk), std::move(on_head));
  if (download.failure) co_return fail(std::move(*download.failure));
  if (download.redirect_refused) co_return fail(kNotHttps);
  if (!streamed) {
    const http::Error& error = streamed.error();
    const bool broken_off = error.kind == http::Error::Kind::BrokenBody;
    co_return fail((broken_off ? "Netzwerkfehler beim Download: " : "Download fehlgeschlagen: ") +
                   http::failure_text(error));
  }
  if (!download.file) co_return fail("Download fehlgeschlagen: Der Server hat keine Antwort geschickt");
  if (auto closed = download.file->close(); !closed) co_return fail("Schreibfehler beim Download: " + closed.error());
  co_return download.sha.finish_hex();
}

// Download, check, unpack and swap; the steps after the leftovers of
// earlier runs are gone. Answers the archive's total for the last event.
boost::asio::awaitable<Result<std::uint64_t>> fetch_and_swap(AppHandle& app, http::Client& client, const Offer& offer,
                                                              const UpdateFolders& folders) {
  std::error_code ec;
  std::filesystem::create_directories(folders.archive.parent_path(), ec);
  if (ec) co_return fail("Ordnerfehler: " + ec.message());

  Download download{app, folders.archive, "Lade v" + offer.version + " herunter ...", offer.size_bytes};
  auto digest = co_await download_archive(download, client, offer.download_url);
  if (!digest) co_return fail(std::move(digest.error()));
  emit_progress(app, "verifying", download.downloaded, download.total, "Pruefe SHA-256 Signatur ...");
  if (*digest != offer.sha256) {
    std::filesystem::remove(folders.archive, ec);
    emit_progress(app, "error", 0, download.total, kDigestMismatch);
    co_return fail(kDigestMismatch);
  }

  emit_progress(app, "extracting", download.downloaded, download.total, "Entpacke Spiel-Dateien ...");
  auto unpack = [archive = folders.archive, staging = folders.staging, version = offer.version] {
    return extract_update_archive(archive, staging, version);
  };
  auto unpacked = co_await app.runtime().run_blocking(std::move(unpack));
  if (!unpacked) co_return fail(std::move(unpacked.error()));

  if (auto swapped = swap_in_staging(folders); !swapped) co_return fail(std::move(swapped.error()));
  co_return download.total;
}

// From the manifest to the swapped-in version and the "done" event;
// answers the manifest, which also makes the status after the run.
boost::asio::awaitable<Result<RemoteManifest>> install_offer(AppHandle& app, http::Client& client,
                                                             std::string manifest_url) {
  auto manifest = co_await fetch_remote_manifest(client, std::move(manifest_url));
  if (!manifest) co_return fail(std::move(manifest.error()));
  const Offer offer = offer_of(*manifest);
  if (auto checked = check_offer(offer); !checked) co_return fail(std::move(checked.error()));

  const auto install = game_install_dir();
  if (!install) co_return fail("Konnte lokalen Installationspfad nicht bestimmen.");
  auto staging = staging_dir();
  if (!staging) co_return fail(std::move(staging.error()));
  const UpdateFolders folders = update_folders(*install, std::move(*staging));
  clear_leftovers(folders);

  auto total = co_await fetch_and_swap(app, client, offer, folders);
  if (!total) {
    discard_unfinished(folders);
    co_return fail(std::move(total.error()));
  }
  emit_progress(app, "done", *total, *total, "Vellumbrook v" + offer.version + " installiert!");
  co_return std::move(*manifest);
}

}  // namespace

bool is_allowed_download_url(std::string_view url) {
  if (url.starts_with("https://")) return true;
  for (std::string_view prefix : {std::string_view("http://127.0.0.1"), std::string_view("http://localhost")}) {
    if (!url.starts_with(prefix)) continue;
    // The loopback name must end the host: "http://localhost.example.com"
    // and "http://127.0.0.1@example.com" begin the same way and reach
    // another machine. Only a port may follow before the path.
    const std::string_view rest = url.substr(prefix.size());
    const std::string_view authority_tail = rest.substr(0, rest.find_first_of("/?#"));
    if (authority_tail.empty()) return true;
    if (authority_tail.front() != ':') return false;
    return authority_tail.find_first_not_of("0123456789", 1) == std::string_view::npos;
  }
  return false;
}

boost::asio::awaitable<Result<GameStatus>> install_game(AppHandle& app, http::Client& client, GameSettings settings) {
  RunSlot slot;
  if (!slot.taken()) co_return fail(kInstallRunning);

  const std::string manifest_url(text::trim(settings.manifest_url));
  if (manifest_url.empty()) co_return fail("Keine Update-Manifest-URL in den Einstellungen hinterlegt.");
  emit_progress(app, "checking", 0, 0, "Manifest wird geprueft ...");
  auto manifest = co_await install_offer(app, client, manifest_url);
  if (!manifest) co_return fail(std::move(manifest.error()));
  co_return game_status_with(settings, &*manifest);
}

}  // namespace vb::game
