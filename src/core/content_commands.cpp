/*
 * Serves three page commands: the changelog text from the game project folder, a documentation
 * image loaded through the runtime's blocking runner, and opening a link in the browser once it
 * passes the allowed link bases. A missing project folder or unreadable changelog answers an empty
 * text rather than a failure.
 */
#include "core/content_commands.hpp"

#include "core/browser.hpp"
#include "core/doc_image.hpp"
#include "core/file_text.hpp"
#include "core/link_rules.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "game/locations.hpp"

namespace vb {

Result<std::string> get_changelog() {
  const auto project = game::find_project_dir();
  if (!project) return std::string();
  return read_utf8_file(*project / "CHANGELOG.md").value_or(std::string());
}

boost::asio::awaitable<Result<std::string>> read_doc_image(Runtime& runtime, std::string rel) {
  // A named job: g++ 12 mishandles a closure temporary inside co_await.
  auto job = [rel = std::move(rel)] { return load_doc_image(rel, game::find_project_dir); };
  co_return co_await runtime.run_blocking(std::move(job));
}

Status open_external(std::string url) {
  const std::string link(text::trim(url));
  // The trimmed link is both the one checked and the one opened, so surrounding blanks cannot make
  // the opened link differ from the checked one.
  if (!is_allowed_link(link, link_bases())) return fail("Dieser Link ist nicht erlaubt.");
  if (auto opened = open_link_with_current_opener(link); !opened)
    return fail("Browser konnte nicht geöffnet werden: " + opened.error());
  return {};
}

}  // namespace vb
