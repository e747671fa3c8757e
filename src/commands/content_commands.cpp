/*
 * Implements the page's reading and link commands. The changelog is read directly. Doc pictures
 * are loaded through load_doc_image on the blocking pool. Outside links are opened only after
 * is_allowed_link accepts the trimmed address.
 */
#include "commands/content_commands.hpp"

#include "base/file_text.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "commands/browser.hpp"
#include "commands/doc_image.hpp"
#include "commands/link_rules.hpp"
#include "game/locations.hpp"

namespace vb::commands {

Result<std::string> get_changelog() {
  const auto docs = game::find_docs_dir();
  // A missing folder gives success with an empty string, not an error, just as an unreadable file
  // does below.
  if (!docs) return std::string();
  return read_utf8_file(*docs / "CHANGELOG.md").value_or(std::string());
}

boost::asio::awaitable<Result<std::string>> read_doc_image(AppHandle& app, std::string rel) {
  // A named job: g++ 12 mishandles a closure temporary inside co_await.
  auto job = [rel = std::move(rel)] { return load_doc_image(rel, game::find_docs_dir); };
  co_return co_await app.runtime().run_blocking(std::move(job));
}

Status open_external(std::string url) {
  const std::string link(text::trim(url));
  if (!is_allowed_link(link, link_bases())) return fail("Dieser Link ist nicht erlaubt.");
  if (auto opened = open_link_with_current_opener(link); !opened)
    return fail("Browser konnte nicht geöffnet werden: " + opened.error());
  return {};
}

}  // namespace vb::commands
