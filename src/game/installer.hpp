// Installing and updating the game from the update manifest: download the
// archive it names while hashing it, compare the digest, unpack it beside
// the install folder and swap it in, reporting progress to the page as
// "updater://progress" events.
//
// The archive is streamed from `http::Client::stream`, each chunk written,
// hashed and reported before the next; on a digest match it is unpacked on
// the runtime's blocking pool (no events while it unpacks), then swapped in.
// A failed run removes its download and staging folder. One run at a time
// per process (an atomic flag, not a lock).
#pragma once
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"
#include "game/game_status.hpp"

namespace vb { class AppHandle; }
namespace vb::http { class Client; }

namespace vb::game {

inline constexpr const char* kInstallRunning = "Es laeuft bereits eine Installation.";

// A download address must use https, or plain http to this machine written
// as 127.0.0.1 or localhost (with a port or a path). The scheme is compared
// as written (case matters), and the loopback name must be the whole host.
bool is_allowed_download_url(std::string_view url);

// One whole install run with the settings copy; answers the game status
// after it, or the error text the page shows. Files a failed run created
// are removed; the install folder then holds the old version. A second run
// while one is on its way is refused with kInstallRunning; the slot is free
// again however a run ends.
//
// Neither request can hold a run for good: the manifest and the download
// give up on a host that does not connect or goes silent (the shared wait
// limits of base/http/wait_limits.hpp; a download that keeps moving is never
// cut). A download ends with an error before it would leave less than
// 256 MB free on the archive's disk, or take the archive beyond twice the
// manifest's declared size and 1 MiB more; every redirect it follows must
// pass is_allowed_download_url as the manifest's address did.
boost::asio::awaitable<Result<GameStatus>> install_game(AppHandle& app, http::Client& client, GameSettings settings);

}  // namespace vb::game
