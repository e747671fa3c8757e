// The application context: everything the window needs to know about the
// program, fixed when the launcher is built and assembled once at start
// (build_context, on the context thread). Read-only afterwards.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_table.hpp"

namespace vb::shell {

struct Rgba {
  std::uint8_t red, green, blue, alpha;
};

struct WindowConfig {
  std::string label = "main";
  std::string address = "index.html";
  std::string title = "Vellumbrook Launcher";
  int width = 1280;  // inner size, device-independent pixels
  int height = 760;
  bool centered = true;
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = true;
  bool closable = true;
  bool decorations = false;
  // Behind the web view until the page paints: the page's own background
  // colour (its `--night`), so that the window's first frame already has
  // the page's colours and the page's first paint changes nothing of it.
  Rgba background{10, 7, 18, 255};
  bool visible = true;
  bool focused = true;
};

struct Version {
  int major = 0, minor = 0, patch = 0;
  std::string text() const;
};

struct PackageInfo {
  std::string name = "Vellumbrook Launcher";
  Version version{0, 1, 0};
};

// An RGBA picture (4 bytes per pixel, rows top to bottom).
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

struct Context {
  std::string product_name = "Vellumbrook Launcher";
  std::string version = "0.1.0";
  std::string identifier = "de.vellumbrook.launcher";
  std::string shell_version;  // of the web view library
  PackageInfo package;
  std::vector<WindowConfig> windows;
  // The page's content-security policy before the script hashes are added.
  std::string csp;
  const AssetTable* assets = nullptr;
  std::optional<Icon> default_icon;
  std::string icon_warning;  // why there is no default icon

  const WindowConfig& main_window() const { return windows.front(); }
};

inline constexpr std::string_view kPagePolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'";

// Builds the context around the packaged page and the program's icon art.
Context build_context(const AssetTable& assets, const AssetTable& icons);

// The icon at `size` pixels square from the icon art ("/<n>x<n>.png"), scaled
// from the nearest larger picture when that size is not packaged.
std::optional<Icon> load_icon(const AssetTable& icons, int size, std::string& error);

// The standard window-icon size: 32, since the desktop reports none.
int standard_icon_size();

}  // namespace vb::shell
