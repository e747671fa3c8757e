/*
 * Finds the game's folders, files and version from environment variables, the file system and two
 * replaceable folder sources. The install and interface paths hang fixed subfolders under a base
 * that data_base takes from a primary variable, then XDG_DATA_HOME, then HOME/.local/share. The
 * launcher and working folders come from one ProcessFolders held in a mutex-guarded slot, which
 * set_process_folders swaps. The executable and project searches build candidate lists in priority
 * order and return the first that exists. The version check reads version.txt files before the
 * project file.
 */
#include "game/locations.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_text.hpp"
#include "base/text.hpp"

namespace vb::game {
namespace fs = std::filesystem;

namespace {

// Guards only the slot below; it is taken for the swap and for the copy, never while the folder
// functions run.
std::mutex folders_mutex;
ProcessFolders& folders_slot() {
  // Built from the system sources on the first call to either current_folders or
  // set_process_folders.
  static ProcessFolders folders = system_process_folders();
  return folders;
}

// Returns a copy, so callers run the folder functions without the lock and a concurrent swap
// cannot change them mid-call.
ProcessFolders current_folders() {
  std::lock_guard lock(folders_mutex);
  return folders_slot();
}

// A variable counts when it is set, valid UTF-8 and not blank; its value is
// then used exactly as stored.
std::optional<std::string> usable_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  // A blank or malformed value makes data_base fall through to the next variable instead of naming
  // a folder.
  if (!is_valid_utf8(text) || text::is_blank(text)) return std::nullopt;
  return std::string(text);
}

// The first usable base of (primary variable, XDG_DATA_HOME, HOME/.local/share).
std::optional<Path> data_base(const char* primary) {
  if (auto v = usable_env(primary)) return Path(*v);
  if (auto v = usable_env("XDG_DATA_HOME")) return Path(*v);
  // With LOCALAPPDATA and XDG_DATA_HOME unset and HOME=/home/u, the base is /home/u/.local/share.
  if (auto v = usable_env("HOME")) return Path(*v) / ".local" / "share";
  return std::nullopt;
}

bool is_existing_file(const Path& p) {
  std::error_code ec;
  const auto st = fs::status(p, ec);  // follows links
  // A missing path, a dangling link or any status error gives false.
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

// `start` followed by its ancestors, nearest first, `count` folders at most.
void add_with_ancestors(std::vector<Path>& out, Path start, size_t count) {
  // With count 3 from /a/b/c/d, this adds /a/b/c/d, /a/b/c and /a/b.
  for (size_t i = 0; i < count; ++i) {
    out.push_back(start);
    Path parent = start.parent_path();
    // The root is its own parent, and a relative path's last parent is empty, so the walk ends
    // early there.
    if (parent.empty() || parent == start) break;
    start = std::move(parent);
  }
}

std::optional<std::string> trimmed_version_file(const Path& file) {
  auto content = read_utf8_file(file);
  if (!content) return std::nullopt;
  auto trimmed = text::trim(*content);
  // A version file holding only white space counts as none, so the next source is tried.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> project_version(const Path& project_file) {
  auto content = read_utf8_file(project_file);
  if (!content) return std::nullopt;
  constexpr std::string_view key = "config/version=";
  const std::string_view text_view(*content);
  // The first line that starts exactly with the key wins, with LF or CRLF endings. An empty value
  // gives the empty text, not none.
  for (size_t pos = 0;;) {
    const size_t end = text_view.find('\n', pos);
    std::string_view line = text_view.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(key)) {
      std::string_view value = text::trim(line.substr(key.size()));
      while (value.starts_with('"')) value.remove_prefix(1);
      while (value.ends_with('"')) value.remove_suffix(1);
      return std::string(value);
    }
    // A last line without a line feed is still examined before the loop ends.
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

}  // namespace

ProcessFolders system_process_folders() {
  return ProcessFolders{
      .launcher_dir = []() -> std::optional<Path> {
        std::error_code ec;
        Path exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec || exe.empty()) return std::nullopt;
        return exe.parent_path();
      },
      .working_dir = []() -> std::optional<Path> {
        std::error_code ec;
        Path cwd = fs::current_path(ec);
        if (ec || cwd.empty()) return std::nullopt;
        return cwd;
      },
  };
}

ProcessFolders set_process_folders(ProcessFolders folders) {
  std::lock_guard lock(folders_mutex);
  // Hands back the old source so that a test can put it back afterwards.
  return std::exchange(folders_slot(), std::move(folders));
}

std::optional<Path> game_install_dir() {
  auto base = data_base("LOCALAPPDATA");
  if (!base) return std::nullopt;
  return *base / "Vellumbrook" / "game";
}

std::optional<Path> ipc_file_path() {
  auto base = data_base("APPDATA");
  if (!base) return std::nullopt;
  return *base / "Vellumbrook" / "ipc.json";
}

std::optional<Path> find_game_exe(std::string_view configured_path, const std::optional<Path>& project_dir) {
  const std::string_view configured = text::trim(configured_path);
  // A blank configured path, or one naming a missing file, falls back to the search.
  if (!configured.empty() && is_existing_file(Path(configured))) return Path(configured);

  const Path exe_name(kGameExeName);
  std::vector<Path> candidates;
  if (auto install = game_install_dir()) candidates.push_back(*install / exe_name);
  if (auto launcher = current_folders().launcher_dir()) {
    candidates.push_back(*launcher / exe_name);
    candidates.push_back(*launcher / "game" / exe_name);
  }
  if (project_dir) {
    candidates.push_back(*project_dir / "build" / exe_name);
    candidates.push_back(*project_dir / exe_name);
  }
  for (auto& candidate : candidates)
    if (is_existing_file(candidate)) return std::move(candidate);
  return std::nullopt;
}

std::optional<Path> find_project_dir() {
  const ProcessFolders folders = current_folders();
  std::vector<Path> candidates;
  // The working folder and its ancestors come first, so starting from inside a project beats the
  // launcher's location.
  if (auto cwd = folders.working_dir()) add_with_ancestors(candidates, *cwd, 3);
  if (auto launcher = folders.launcher_dir()) add_with_ancestors(candidates, *launcher, 5);
  for (auto& candidate : candidates)
    if (is_existing_file(candidate / "project.godot")) return std::move(candidate);
  return std::nullopt;
}

std::optional<Path> find_docs_dir() {
  if (auto project = find_project_dir()) return project;
  auto install = game_install_dir();
  std::error_code ec;
  if (install && fs::is_directory(*install, ec)) return install;
  return std::nullopt;
}

std::string detect_game_version(const std::optional<Path>& project_dir, const std::optional<Path>& exe) {
  // Version files are consulted only when an executable was found. Without one, the project file
  // decides.
  if (exe) {
    if (auto v = trimmed_version_file(exe->parent_path() / "version.txt")) return *v;
    if (auto install = game_install_dir())
      if (auto v = trimmed_version_file(*install / "version.txt")) return *v;
  }
  if (!project_dir) return "";
  if (auto v = project_version(*project_dir / "project.godot")) return *v;
  // For example, a project without a config/version line gives "0.1.0" when an executable exists.
  return exe ? "0.1.0" : "dev";
}

}  // namespace vb::game
