#include "app/settings_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file_output.hpp"
#include "base/file_text.hpp"
#include "base/json/write.hpp"

namespace vb {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderName = "de.vellumbrook.launcher";
constexpr const char* kFileName = "state.json";

Result<fs::path> config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".config";
  return fail("neither XDG_CONFIG_HOME nor HOME names a folder");
}

// Creates the folder and its missing parents with mode 0700.
Status make_folders(const fs::path& dir) {
  fs::path current;
  for (const auto& part : dir) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error(errno));
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail(os_error(ENOTDIR));
  return {};
}

// Writes the whole content next to the target, flushes it to disk and
// renames it over the target; fails with the system's text.
Status replace_file(const fs::path& target, std::string_view content) {
  std::string tmp = target.string() + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return fail(os_error(errno));
  int error = write_all(fd, content) && ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(tmp.c_str());
    return fail(os_error(error));
  }
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

Result<fs::path> settings_file_path() {
  auto home = config_home();
  if (!home) return fail(home.error());
  const fs::path dir = *home / kFolderName;
  if (auto made = make_folders(dir); !made) return fail(made.error());
  return dir / kFileName;
}

PersistedState default_settings(const Deployment& d) {
  PersistedState s;
  s.server_url = d.live_server_url;
  s.server_key = d.live_server_key;
  s.manifest_url = d.manifest_url;
  return s;
}

bool correct_settings(PersistedState& s, const Deployment& d) {
  bool changed = false;
  // The live server's older address keeps its session.
  if (strip_trailing_slashes(s.server_url) == d.legacy_server_url) {
    s.server_url = d.live_server_url;
    if (s.server_key.empty() || s.server_key == d.dev_server_key) s.server_key = d.live_server_key;
    changed = true;
  }
  if (s.server_url != d.live_server_url) {
    s.server_url = d.live_server_url;
    s.refresh_token.clear();
    changed = true;
  }
  if (s.server_key != d.live_server_key) {
    s.server_key = d.live_server_key;
    s.refresh_token.clear();
    changed = true;
  }
  if (s.manifest_url != d.manifest_url) {
    s.manifest_url = d.manifest_url;
    changed = true;
  }
  if (!s.godot_exe_path.empty()) {
    s.godot_exe_path.clear();
    changed = true;
  }
  return changed;
}

std::string settings_file_text(const PersistedState& s) {
  json::Writer w(json::Writer::Style::Pretty);
  json::write_record(w, s);
  return w.take();
}

PersistedState load_settings_file() {
  PersistedState settings = default_settings();
  const auto path = settings_file_path();
  if (!path) return settings;
  // A file that cannot be read, or beyond the size limit, is no usable file
  // and stays as it is.
  const auto text = read_file_bytes(*path, kMaxSettingsFileBytes);
  if (!text || !*text) return settings;
  // The strict reader also rejects text that is not UTF-8 and nesting beyond
  // the limit, members the record does not know included.
  PersistedState stored = default_settings();
  if (json::read_into(**text, stored)) settings = std::move(stored);
  // A correction that cannot be written is made again at the next start.
  if (correct_settings(settings)) (void)save_settings_file(settings);
  return settings;
}

Status save_settings_file(const PersistedState& s) {
  const auto path = settings_file_path();
  if (!path) return fail(path.error());
  return replace_file(*path, settings_file_text(s));
}

}  // namespace vb
