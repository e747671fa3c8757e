/*
 * Covers the content commands. load_doc_image turns a relative path under docs/img into a base64
 * data URL after checking path shape, extension, size and file type, and only then looks up the
 * project folder. read_doc_image does this through the app's runtime and, without a project
 * folder, reads from an installed game. get_changelog prefers a project folder's CHANGELOG.md over
 * the installed one. open_external checks a link against allowed bases and a character rule before
 * passing it to a replaceable opener. ProjectAt and OpenExternalTest swap process-wide hooks and
 * put the old ones back when they are destroyed.
 */
#include "commands/content_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/deployment.hpp"
#include "base/runtime.hpp"
#include "build_config.hpp"
#include "commands/browser.hpp"
#include "commands/doc_image.hpp"
#include "game/locations.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace {

// The error text, or "" on success.
std::string error_of(const vb::Status& s) { return s ? std::string() : s.error(); }

namespace fs = std::filesystem;
using vb::test::TempDir;

constexpr const char* kOutside = "Nur Bilder aus docs/img sind erlaubt.";
constexpr const char* kUnknown = "Unbekanntes Bildformat.";
constexpr const char* kTooLarge = "Bild ist zu gross.";

// Makes `project` the working folder that find_project_dir sees (or no
// folder at all) for the lifetime of the object.
class ProjectAt {
 public:
  // set_process_folders returns the hooks it replaces; they are kept and put back by the
  // destructor. The launcher folder is always empty, so only the working folder can be found.
  explicit ProjectAt(std::optional<fs::path> project)
      : previous_(vb::game::set_process_folders({
            .launcher_dir = [] { return std::optional<fs::path>(); },
            .working_dir = [project] { return project; },
        })) {}
  ~ProjectAt() { vb::game::set_process_folders(std::move(previous_)); }

 private:
  vb::game::ProcessFolders previous_;
};

class DocImageTest : public ::testing::Test {
 protected:
  TempDir project;
  // The finder hands over the temporary project directly, without the process folder hooks.
  vb::commands::ProjectFinder finder = [this] { return std::optional(project.path()); };

  void SetUp() override {
    // The marker file, an upper-case extension, a nested folder, an empty file and a directory
    // whose name looks like a picture.
    project.write("project.godot", "");
    project.write("docs/img/crow_tree.png", "PNG!");
    project.write("docs/img/LOUD.PNG", "png");
    project.write("docs/img/character_sheets/all_front.png", "abc");
    project.write("docs/img/empty.gif", "");
    project.mkdir("docs/img/folder.png");
  }

  vb::Result<std::string> load(std::string_view rel) { return vb::commands::load_doc_image(rel, finder); }
};

TEST_F(DocImageTest, PathAndTypeRules) {
  struct Case {
    std::string rel;
    std::string expected;  // the data URL, or the error text
  };
  // Surrounding white space is trimmed, backslashes count as slashes, and empty or "." segments
  // collapse. Any "..", absolute, drive or UNC path, or a folder name in other case is refused.
  // The extension is compared without regard to case and checked before the file is looked for, so
  // jpeg, JPG and webp pass the type check and then fail as missing. The 27-byte input keeps its
  // NUL in the message, and a bare "docs/img" has no extension.
  const Case cases[] = {
      {"docs/img/crow_tree.png", "data:image/png;base64,UE5HIQ=="},
      {"docs/img/LOUD.PNG", "data:image/png;base64,cG5n"},
      {" \tdocs\\img\\crow_tree.png\n", "data:image/png;base64,UE5HIQ=="},
      {"docs//img/./crow_tree.png", "data:image/png;base64,UE5HIQ=="},
      {"docs/img/character_sheets/all_front.png", "data:image/png;base64,YWJj"},
      {"docs/img/empty.gif", "data:image/gif;base64,"},
      {"  docs\\img\\missing.webp ", "Bild fehlt: docs/img/missing.webp"},
      {"docs/img/x.jpeg", "Bild fehlt: docs/img/x.jpeg"},
      {"docs/img/x.JPG", "Bild fehlt: docs/img/x.JPG"},
      {std::string("docs/img/crow_tree.png\0.png", 27), std::string("Bild fehlt: docs/img/crow_tree.png\0.png", 39)},
      {"docs/img/folder.png", "Bild nicht lesbar: Is a directory"},
      {"Docs/img/crow_tree.png", kOutside},
      {"docs/IMG/crow_tree.png", kOutside},
      {"docs/img/../img/crow_tree.png", kOutside},
      {"docs/img/sub/..", kOutside},
      {"../docs/img/crow_tree.png", kOutside},
      {"/docs/img/crow_tree.png", kOutside},
      {"./docs/img/crow_tree.png", kOutside},
      {"C:/docs/img/crow_tree.png", kOutside},
      {"C:docs\\img\\crow_tree.png", kOutside},
      {"\\\\server\\share\\docs\\img\\a.png", kOutside},
      {"docs", kOutside},
      {"", kOutside},
      {"docs/img", kUnknown},
      {"docs/img/", kUnknown},
      {"docs/img/.png", kUnknown},
      {"docs/img/notes.txt", kUnknown},
      {"docs/img/trailing.", kUnknown},
      {"docs/img/picture", kUnknown},
  };
  for (const auto& c : cases) {
    // Prints the data URL on success and the error text on failure, so one expected string covers
    // both.
    auto r = load(c.rel);
    EXPECT_EQ(r ? *r : r.error(), c.expected) << "rel: " << c.rel;
  }
}

TEST_F(DocImageTest, SizeLimitIsInclusive) {
  const auto exact = project.write("docs/img/exact.png", "");
  // resize_file gives a sparse file, so the limit is tested without writing megabytes. A prefix
  // plus 16·2^20 characters means 12·2^20 input bytes: a multiple of three that needs no base64
  // padding.
  fs::resize_file(exact, vb::commands::kMaxDocImageBytes);  // sparse
  const auto over = project.write("docs/img/over.png", "");
  fs::resize_file(over, vb::commands::kMaxDocImageBytes + 1);

  auto ok = load("docs/img/exact.png");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size(), std::string_view("data:image/png;base64,").size() + 16 * 1024 * 1024);
  // One byte over the limit is refused.
  EXPECT_EQ(load("docs/img/over.png").error(), kTooLarge);
}

TEST_F(DocImageTest, LinksAreFollowedInsideThePictureFolderOnly) {
  TempDir outside;
  // The resolved target must lie inside the resolved picture folder: a link to a sibling works,
  // while a file or folder outside is refused.
  fs::create_symlink(project / "docs/img/crow_tree.png", project / "docs/img/linked.png");
  fs::create_symlink(outside.write("secret.png", "secret"), project / "docs/img/escape.png");
  fs::create_symlink(outside.path(), project / "docs/img/elsewhere");
  outside.write("inner.png", "secret");
  fs::create_symlink(outside / "gone.png", project / "docs/img/dangling.png");
  // A picture folder that is itself a link is still the picture folder.
  TempDir shared;
  shared.write("img/shared.png", "abc");
  fs::create_directories(shared / "project/docs");
  fs::create_symlink(shared / "img", shared / "project/docs/img");
  const vb::commands::ProjectFinder shared_project = [&] { return std::optional(shared / "project"); };

  EXPECT_EQ(load("docs/img/linked.png").value_or("?"), "data:image/png;base64,UE5HIQ==");
  EXPECT_EQ(load("docs/img/escape.png").error(), kOutside);
  EXPECT_EQ(load("docs/img/elsewhere/inner.png").error(), kOutside);
  // A dangling link is reported as missing, not as outside.
  EXPECT_EQ(load("docs/img/dangling.png").error(), "Bild fehlt: docs/img/dangling.png");
  EXPECT_EQ(vb::commands::load_doc_image("docs/img/shared.png", shared_project).value_or("?"),
            "data:image/png;base64,YWJj");
}

TEST_F(DocImageTest, OnlyRegularFilesAreReadAndNothingWaits) {
  // Opening a FIFO for reading would wait for a writer that never comes.
  ASSERT_EQ(::mkfifo((project / "docs/img/pipe.png").c_str(), 0600), 0);
  // The file type is checked before any open, so the FIFO is refused with a message instead of
  // blocking.
  EXPECT_EQ(load("docs/img/pipe.png").error(), "Bild nicht lesbar: not a regular file");
}

TEST(DocImage, RulesComeBeforeTheProjectFolder) {
  // Counts finder calls to prove that the path and type rules run before the project folder is
  // looked up.
  int lookups = 0;
  vb::commands::ProjectFinder none = [&] {
    ++lookups;
    return std::optional<fs::path>();
  };
  EXPECT_EQ(vb::commands::load_doc_image("../secret.png", none).error(), kOutside);
  EXPECT_EQ(vb::commands::load_doc_image("docs/img/a.bmp", none).error(), kUnknown);
  // Both refusals returned without a single lookup.
  EXPECT_EQ(lookups, 0);
  EXPECT_EQ(vb::commands::load_doc_image("docs/img/a.png", none).error(), "Projektordner nicht gefunden.");
  EXPECT_EQ(lookups, 1);
}

TEST(DocImage, CommandReadsOnTheBlockingPool) {
  TempDir project;
  project.write("project.godot", "");
  project.write("docs/img/a.webp", "hi");
  // read_doc_image finds its project through the process folders, hence ProjectAt instead of a
  // finder.
  ProjectAt at(project.path());
  vb::test::RecordingApp app;
  auto answer = boost::asio::co_spawn(app.runtime().executor(), vb::commands::read_doc_image(app, "docs/img/a.webp"),
                                      boost::asio::use_future);
  auto r = answer.get();
  EXPECT_EQ(r.value_or(r.error()), "data:image/webp;base64,aGk=");
}

TEST(Changelog, ProjectFileUnchangedOrEmpty) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none = no CHANGELOG.md
    bool project;
    std::string expected;
  };
  const Case cases[] = {
      {"text unchanged", "\xEF\xBB\xBF# 0.2.0\r\n\r\n- Größer  \r\n", true, "\xEF\xBB\xBF# 0.2.0\r\n\r\n- Größer  \r\n"},
      {"single-byte umlauts", "- Gr\xF6\xDF" "er", true, ""},
      {"missing file", std::nullopt, true, ""},
      {"no project folder", "# 1.0", false, ""},
  };
  TempDir data;  // no game installed
  // With LOCALAPPDATA unset and XDG_DATA_HOME pointing at an empty folder, no installed copy can
  // answer in place of the project.
  vb::test::ScopedEnv local("LOCALAPPDATA", nullptr);
  vb::test::ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    if (c.project) tmp.write("project.godot", "");
    if (c.content) tmp.write("CHANGELOG.md", *c.content);
    // Each case gets a fresh folder and its own ProjectAt, restored at the end of the iteration.
    ProjectAt at(tmp.path());
    EXPECT_EQ(vb::commands::get_changelog().value(), c.expected);
  }
}

// An installed game (no project folder near the launcher) brings its own
// changelog and pictures; a developer's project folder comes first.
TEST(Changelog, InstalledGameWhenNoProjectFolder) {
  TempDir data;
  // The installed game's folder under XDG_DATA_HOME holds a changelog and a picture.
  data.write("Vellumbrook/game/CHANGELOG.md", "# installiert");
  data.write("Vellumbrook/game/docs/img/hero.png", "hi");
  vb::test::ScopedEnv local("LOCALAPPDATA", nullptr);
  vb::test::ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
  vb::test::RecordingApp app;
  const auto picture = [&] {
    auto answer = boost::asio::co_spawn(app.runtime().executor(),
                                        vb::commands::read_doc_image(app, "docs/img/hero.png"), boost::asio::use_future);
    auto r = answer.get();
    return r.value_or(r.error());
  };
  {
    ProjectAt nowhere(std::nullopt);
    EXPECT_EQ(vb::commands::get_changelog().value(), "# installiert");
    EXPECT_EQ(picture(), "data:image/png;base64,aGk=");
  }
  {
    TempDir project;
    project.write("project.godot", "");
    project.write("CHANGELOG.md", "# Projekt");
    ProjectAt at(project.path());
    EXPECT_EQ(vb::commands::get_changelog().value(), "# Projekt");
    // Once a project folder is found, pictures come only from it: the installed copy is not used
    // even when the project lacks the file.
    EXPECT_EQ(picture(), "Bild fehlt: docs/img/hero.png");
  }
  {
    TempDir empty;
    // With nothing installed and no project, the changelog is empty and the picture reports that
    // no project folder was found.
    vb::test::ScopedEnv nothing_installed("XDG_DATA_HOME", empty.path().c_str());
    ProjectAt nowhere(std::nullopt);
    EXPECT_EQ(vb::commands::get_changelog().value(), "");
    EXPECT_EQ(picture(), "Projektordner nicht gefunden.");
  }
}

class OpenExternalTest : public ::testing::Test {
 protected:
  std::vector<std::string> opened;
  // The member initializer installs a recording opener that always succeeds, and keeps the
  // previous opener for the destructor.
  vb::commands::BrowserOpener previous = vb::commands::set_browser_opener([this](const std::string& link) -> vb::Status {
    opened.push_back(link);
    return {};
  });
  ~OpenExternalTest() override { vb::commands::set_browser_opener(std::move(previous)); }
};

TEST_F(OpenExternalTest, AllowListAndCharacterRule) {
  const std::string site = vb::build::website_url;
  const std::string repo = vb::build::source_repo_url;
  const std::string live = vb::deployment().live_server_url;
  struct Case {
    std::string url;
    std::optional<std::string> opens;  // none = refused
  };
  const Case cases[] = {
      {site, site},
      {site + "/news/2024", site + "/news/2024"},
      {site + "#top", site + "#top"},
      {repo + "/blob/main/CHANGELOG.md", repo + "/blob/main/CHANGELOG.md"},
      {live + "/", live + "/"},
      {" \n" + site + "/faq\t ", site + "/faq"},
      {site + "/a%20b%22%C3%A4?x=1&y=[2]", site + "/a%20b%22%C3%A4?x=1&y=[2]"},
      {site + "?q=1", std::nullopt},
      {site + "x", std::nullopt},
      {site + ".evil.example", std::nullopt},
      {"HTTPS://www.vellumbrook.de", std::nullopt},
      {"https://vellumbrook.de", std::nullopt},
      {"https://evil.example/" + site, std::nullopt},
      {site + "/a b", std::nullopt},
      {site + "/\"x", std::nullopt},
      {site + "/\xC3\xA4", std::nullopt},
      {site + "/<script>", std::nullopt},
      {site + "/a\\b", std::nullopt},
      {site + "/a^b", std::nullopt},
      {site + "/a`b", std::nullopt},
      {site + "/{a}|b", std::nullopt},
      {site + "/a\nb", std::nullopt},
      {"", std::nullopt},
      // Dot segments would let the browser climb out of the base.
      {repo + "/../../evil/malware", std::nullopt},
      {repo + "/%2e%2e/%2E%2E/evil/malware", std::nullopt},
      {repo + "/.%2e/x", std::nullopt},
      {site + "/./faq", std::nullopt},
      {site + "/news/..", std::nullopt},
      {site + "/news/..?x=1", std::nullopt},
      {site + "/news/%2e#top", std::nullopt},
      {site + "/a..b/.../.well-known", site + "/a..b/.../.well-known"},
      {site + "/faq?next=/../x#/../y", site + "/faq?next=/../x#/../y"},
      {site + "#/../x", site + "#/../x"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so a refused link must leave the list empty.
    opened.clear();
    auto r = vb::commands::open_external(c.url);
    if (c.opens) {
      EXPECT_TRUE(r) << c.url << ": " << r.error();
      EXPECT_EQ(opened, std::vector<std::string>{*c.opens}) << c.url;
    } else {
      EXPECT_EQ(error_of(r), "Dieser Link ist nicht erlaubt.") << c.url;
      EXPECT_TRUE(opened.empty()) << c.url;
    }
  }
}

TEST_F(OpenExternalTest, OpenerFailureIsReported) {
  // This replacement's own return value is dropped, but the destructor still restores the opener
  // saved before the recording one was installed.
  vb::commands::set_browser_opener([](const std::string&) -> vb::Status { return vb::fail("No such file or directory"); });
  EXPECT_EQ(error_of(vb::commands::open_external(vb::build::website_url)),
            "Browser konnte nicht geöffnet werden: No such file or directory");
}

}  // namespace
