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
// while one is on its way is refused with kInstallRunning.
boost::asio::awaitable<Result<GameStatus>> install_game(AppHandle& app, http::Client& client, GameSettings settings);

}  // namespace vb::game
