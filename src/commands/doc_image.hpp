// The patch notes' pictures: files below "docs/img" of the game project,
// handed to the page as data URLs.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vb::commands {

inline constexpr std::uint64_t kMaxDocImageBytes = 12 * 1024 * 1024;

// Trims white space at both ends and turns every "\" into "/".
std::string normalize_doc_path(std::string_view rel);

// The picture's MIME type when the normalized path is a plain relative path
// below "docs/img" with a known picture extension; otherwise the refusal
// ("Nur Bilder aus docs/img sind erlaubt." or "Unbekanntes Bildformat.").
Result<std::string_view> doc_image_type(std::string_view normalized);

using ProjectFinder = std::function<std::optional<std::filesystem::path>()>;

// The whole of read_doc_image's file work, blocking: the path and type rules
// (before the project folder is looked for), then the project folder, the
// file (which, links followed, must lie in the picture folder), the size
// limit, the read (regular files only, never waiting on a FIFO or device)
// and the data URL "data:<type>;base64,<bytes>".
Result<std::string> load_doc_image(std::string_view rel, const ProjectFinder& find_project);

}  // namespace vb::commands
