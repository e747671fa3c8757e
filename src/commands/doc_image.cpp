#include "commands/doc_image.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/crypto.hpp"
#include "base/file_text.hpp"
#include "base/text.hpp"

namespace vb::commands {
namespace {

constexpr const char* kOutsideDocImg = "Nur Bilder aus docs/img sind erlaubt.";
constexpr const char* kUnknownType = "Unbekanntes Bildformat.";
constexpr const char* kTooLarge = "Bild ist zu gross.";

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPictureTypes{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
}};

// The path's parts without empty ones and without "." after the start;
// none when the path is not a plain relative path (leading "/", "." first,
// a ".." anywhere).
std::optional<std::vector<std::string_view>> plain_parts(std::string_view path) {
  if (path.starts_with('/')) return std::nullopt;
  std::vector<std::string_view> parts;
  for (size_t pos = 0; pos <= path.size();) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    if (part == "..") return std::nullopt;
    if (part == ".") {
      if (pos == 0) return std::nullopt;
    } else if (!part.empty()) {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  return parts;
}

std::optional<std::string_view> picture_type(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string extension = text::ascii_lower(file_name.substr(dot + 1));
  for (const auto& [ext, mime] : kPictureTypes)
    if (ext == extension) return mime;
  return std::nullopt;
}

// Whether the file lies inside the folder once every link on the way to
// either is followed.
bool lies_in(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code ec;
  const auto real_file = std::filesystem::canonical(file, ec);
  if (ec) return false;
  const auto real_folder = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  const auto [in_folder, in_file] =
      std::mismatch(real_folder.begin(), real_folder.end(), real_file.begin(), real_file.end());
  return in_folder == real_folder.end() && in_file != real_file.end();
}

}  // namespace

std::string normalize_doc_path(std::string_view rel) {
  std::string path(text::trim(rel));
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

Result<std::string_view> doc_image_type(std::string_view normalized) {
  const auto parts = plain_parts(normalized);
  if (!parts || parts->size() < 2 || (*parts)[0] != "docs" || (*parts)[1] != "img") return fail(kOutsideDocImg);
  const auto type = picture_type(parts->back());
  if (!type) return fail(kUnknownType);
  return *type;
}

Result<std::string> load_doc_image(std::string_view rel, const ProjectFinder& find_project) {
  const std::string path = normalize_doc_path(rel);
  const auto type = doc_image_type(path);
  if (!type) return fail(type.error());

  const auto project = find_project();
  if (!project) return fail("Projektordner nicht gefunden.");
  const std::filesystem::path full = *project / path;

  struct stat st {};
  // A NUL byte would cut the path short for the system: such a name names nothing.
  if (path.find('\0') != std::string::npos || ::stat(full.c_str(), &st) != 0) return fail("Bild fehlt: " + path);
  // A link may point anywhere: one that leads out of the picture folder is refused like a climbing path.
  if (!lies_in(full, *project / "docs" / "img")) return fail(kOutsideDocImg);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxDocImageBytes) return fail(kTooLarge);

  const auto bytes = read_file_bytes(full, kMaxDocImageBytes);
  if (!bytes) return fail("Bild nicht lesbar: " + bytes.error());
  if (!*bytes) return fail(kTooLarge);
  return "data:" + std::string(*type) + ";base64," + crypto::base64_encode(**bytes);
}

}  // namespace vb::commands
