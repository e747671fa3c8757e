/*
 * Serves the packaged page files out of an AssetTable, whose contents are Brotli-compressed. A
 * path is found through the table's index and decompressed again on every read. serve_asset maps a
 * request path onto a packaged file and falls back to the page. content_type_for and the policy
 * helpers supply the response type and the page's script hashes.
 */
#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace vb::shell {

namespace {

constexpr std::string_view kPage = "/index.html";

// Only the text is lowered, so every suffix must be written in lower case; "LOGO.PNG" matches
// ".png".
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// A decoder error, a truncated stream or trailing input yields nullopt, never partial bytes.
std::optional<std::vector<unsigned char>> unpack(const AssetEntry& entry) {
  std::vector<unsigned char> out(entry.unpacked_size);
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (decoder == nullptr) return std::nullopt;
  std::size_t available_in = entry.size;
  const std::uint8_t* next_in = entry.data;
  std::size_t available_out = out.size();
  std::uint8_t* next_out = out.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // The recorded size was short: grow rather than lose the file.
      const std::size_t used = out.size() - available_out;
      // Doubling plus a margin still grows a recorded size of zero; 1000 bytes becomes 6096.
      out.resize(out.size() * 2 + 4096);
      next_out = out.data() + used;
      available_out = out.size() - used;
    }
  }
  // Input left over after a successful end means bytes follow the stream, which also counts as
  // failure.
  const bool whole = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  BrotliDecoderDestroyInstance(decoder);
  if (!whole) return std::nullopt;
  out.resize(out.size() - available_out);
  return out;
}

}  // namespace

// slot_of only names a candidate slot; the path comparison rejects any other path that lands
// there.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  const std::uint32_t slot = slot_of(table.index, path);
  if (slot >= table.entries.size()) return nullptr;
  const AssetEntry& entry = table.entries[slot];
  return entry.path == path ? &entry : nullptr;
}

std::optional<std::vector<unsigned char>> read_asset(const AssetTable& table, std::string_view path) {
  const AssetEntry* entry = find_asset(table, path);
  if (entry == nullptr) return std::nullopt;
  return unpack(*entry);
}

// The table-wide hashes come first; the page's own follow only when page_path is in the page
// index.
std::vector<std::string_view> csp_hashes_for(const AssetTable& table, std::string_view page_path) {
  std::vector<std::string_view> out(table.script_hashes.begin(), table.script_hashes.end());
  const std::uint32_t slot = slot_of(table.page_index, page_path);
  if (slot < table.pages.size() && table.pages[slot].path == page_path) {
    out.insert(out.end(), table.pages[slot].hashes.begin(), table.pages[slot].hashes.end());
  }
  return out;
}

// "/about" tries "/about", "/about.html", "/about/index.html", then "/index.html", so an unknown
// path gets the page; the matching candidate is returned as the path.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string path(request_path);
  if (path.empty() || path == "/") path = kPage;
  if (path.front() != '/') path.insert(path.begin(), '/');
  std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", std::string(kPage)};
  for (auto& candidate : candidates) {
    if (auto body = read_asset(table, candidate)) return ServedAsset{std::move(candidate), std::move(*body)};
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
      {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"}, {".md", "text/markdown; charset=utf-8"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (ends_with_ci(path, ext)) return type;
  }
  return "application/octet-stream";
}

// Appends the hashes to the script-src directive: "default-src 'self'; script-src 'self'" with
// hash H becomes "default-src 'self'; script-src 'self' H". Without script-src, a new "script-src
// 'self' H" is appended; with no hashes the policy is returned unchanged.
std::string content_security_policy(std::string_view policy, std::span<const std::string_view> hashes) {
  constexpr std::string_view kDirective = "script-src";
  std::string out;
  bool added = false;
  std::size_t pos = 0;
  while (pos <= policy.size()) {
    std::size_t end = policy.find(';', pos);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(pos, end - pos);
    out += directive;
    // Leading spaces after a ';' are skipped so " script-src" still matches; an all-space
    // directive gives an empty name.
    std::string_view name = directive.substr(directive.find_first_not_of(' ') == std::string_view::npos
                                                 ? directive.size()
                                                 : directive.find_first_not_of(' '));
    name = name.substr(0, name.find(' '));
    if (name == kDirective) {
      for (auto hash : hashes) (out += ' ') += hash;
      added = true;
    }
    // Breaking here keeps the separators as given, including a trailing ';'.
    if (end == policy.size()) break;
    out += ';';
    pos = end + 1;
  }
  if (!added && !hashes.empty()) {
    if (!out.empty()) out += "; ";
    out += kDirective;
    out += " 'self'";
    for (auto hash : hashes) (out += ' ') += hash;
  }
  return out;
}

}  // namespace vb::shell
