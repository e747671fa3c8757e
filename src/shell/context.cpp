/*
 * Assembles the application context at start-up. The context holds one default window, the page
 * policy, the asset table, the web view library's runtime version and a window icon. load_icon
 * picks the nearest packaged square PNG, decodes it with GdkPixbuf, scales it when needed and
 * copies it out as packed RGBA rows. A failed icon leaves the icon empty with the reason in
 * icon_warning, and the context is still built.
 */
#include "shell/context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vb::shell {

// {0, 1, 0} reads "0.1.0".
std::string Version::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

int standard_icon_size() {
  // The desktop has no system metric for it; 0 or less falls back to 32.
  constexpr int reported = 0;
  // With reported fixed at 0, this always returns 32.
  return reported > 0 ? reported : 32;
}

namespace {

struct PixbufUnref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// On failure the reason is written to error and a null pixbuf is returned.
Pixbuf decode_png(const std::vector<unsigned char>& bytes, std::string& error) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) {
    error = "PNG-Dekoder fehlt";
    return nullptr;
  }
  GError* gerror = nullptr;
  Pixbuf pixbuf;
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &gerror) &&
      gdk_pixbuf_loader_close(loader, &gerror)) {
    // Takes its own reference, since the loader, and the pixbuf it holds, is unreferenced at the
    // end.
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) pixbuf.reset(GDK_PIXBUF(g_object_ref(p)));
  } else {
    // Still closes the loader after a failed write, without overwriting the write's error.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (gerror != nullptr) {
    error = gerror->message;
    g_error_free(gerror);
  } else if (!pixbuf) {
    error = "leeres Bild";
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

std::optional<Icon> load_icon(const AssetTable& icons, int size, std::string& error) {
  // The exact size, else the smallest larger one, else the largest.
  std::vector<int> sizes;
  for (const auto& entry : icons.entries) {
    int w = 0, h = 0, end = 0;
    const std::string path(entry.path);
    // %n records how far the match got, which rejects "/32x32.png.bak"; only non-empty squares
    // count.
    if (std::sscanf(path.c_str(), "/%dx%d.png%n", &w, &h, &end) == 2 && end == static_cast<int>(path.size()) &&
        w == h && w > 0) {
      sizes.push_back(w);
    }
  }
  std::sort(sizes.begin(), sizes.end());
  // With sizes 16, 48 and 128, a request for 32 takes 48 and one for 256 takes 128; no sizes gives
  // 0.
  const auto larger = std::lower_bound(sizes.begin(), sizes.end(), size);
  const int best = larger != sizes.end() ? *larger : (sizes.empty() ? 0 : sizes.back());
  if (best == 0) {
    error = "kein Symbolbild im Programm";
    return std::nullopt;
  }
  const std::string path = "/" + std::to_string(best) + "x" + std::to_string(best) + ".png";
  auto bytes = read_asset(icons, path);
  if (!bytes) {
    error = path + " lässt sich nicht entpacken";
    return std::nullopt;
  }
  Pixbuf pixbuf = decode_png(*bytes, error);
  if (!pixbuf) return std::nullopt;
  // The copy below reads 4 bytes per pixel, so a picture without alpha is converted even when its
  // size fits.
  if (gdk_pixbuf_get_width(pixbuf.get()) != size || gdk_pixbuf_get_height(pixbuf.get()) != size ||
      !gdk_pixbuf_get_has_alpha(pixbuf.get())) {
    Pixbuf with_alpha(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
    Pixbuf scaled(gdk_pixbuf_scale_simple(with_alpha.get(), size, size, GDK_INTERP_BILINEAR));
    if (!scaled) {
      error = "Symbol lässt sich nicht skalieren";
      return std::nullopt;
    }
    pixbuf = std::move(scaled);
  }
  Icon icon{size, size, {}};
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  icon.rgba.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    // Rows may be padded, so each row starts at y * stride and only size * 4 bytes of it are
    // copied.
    icon.rgba.insert(icon.rgba.end(), pixels + y * stride, pixels + y * stride + size * 4);
  }
  return icon;
}

Context build_context(const AssetTable& assets, const AssetTable& icons) {
  Context context;
  // One default window, so main_window always has a front.
  context.windows.push_back(WindowConfig{});
  context.csp = std::string(kPagePolicy);
  // Only the address is kept, so the asset table must outlive the context.
  context.assets = &assets;
  context.shell_version = std::to_string(webkit_get_major_version()) + "." +
                          std::to_string(webkit_get_minor_version()) + "." +
                          std::to_string(webkit_get_micro_version());
  std::string error;
  context.default_icon = load_icon(icons, standard_icon_size(), error);
  if (!context.default_icon) context.icon_warning = std::move(error);
  return context;
}

}  // namespace vb::shell
