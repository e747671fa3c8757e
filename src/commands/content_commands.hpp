// The page's reading matter and outside links: the patch notes of the game
// (a developer's project folder, else the installed game's folder), their
// pictures, and opening allowed addresses in the browser.
#pragma once
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/app_handle.hpp"
#include "base/result.hpp"

namespace vb::commands {

// "CHANGELOG.md" of the game's folder (game::find_docs_dir) unchanged, or ""
// when there is no such folder or the file is missing, unreadable or not
// UTF-8.
Result<std::string> get_changelog();

// The picture `rel` (below "docs/img" of the same folder) as a data URL;
// the file work runs on the runtime's blocking pool.
boost::asio::awaitable<Result<std::string>> read_doc_image(AppHandle& app, std::string rel);

// Opens the trimmed address in the default browser when it is allowed;
// "Dieser Link ist nicht erlaubt." otherwise.
Status open_external(std::string url);

}  // namespace vb::commands
