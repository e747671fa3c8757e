// Packs the built page (every file of a folder) into C++ source for the
// launcher: each file as one brotli stream in a blob that the assembler
// includes, a perfect-hash index over the paths, the CSP hash sources of the
// scripts and the per-page hash list of "/index.html".
//
//   asset_packer <page-folder> <out.cpp> <out.bin> <function-name>
//
// The generated source defines `const vb::shell::AssetTable& <function-name>()`
// in namespace vb::shell.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "shell/perfect_hash.hpp"

namespace fs = std::filesystem;
using vb::shell::Displacement;

namespace {

struct File {
  std::string path;  // "/assets/x.js"
  std::string bytes;
  std::string packed;
  std::size_t offset = 0;
};

struct Index {
  std::uint64_t key = 0;
  std::uint32_t bucket_count = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_to_key;  // which key sits in each slot
};

[[noreturn]] void die(const std::string& text) {
  std::cerr << "asset_packer: " << text << '\n';
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) die("cannot write " + temp.string());
  }
  fs::rename(temp, path);
}

bool has_extension(std::string_view path, std::initializer_list<std::string_view> exts) {
  for (auto ext : exts) {
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return true;
  }
  return false;
}

std::string compress(const std::string& bytes, bool text) {
  // Text shrinks a lot at the highest level; pictures and fonts are packed
  // already and only cost time there.
  const int quality = text ? BROTLI_MAX_QUALITY : 5;
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    die("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string csp_hash_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr)) die("sha-256 failed");
  std::string b64(4 * ((length + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(length));
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

// Finds a key and a displacement pair per bucket that give every key its own
// slot (hash and displace; buckets with more keys are placed first).
Index build_index(const std::vector<std::string>& keys) {
  Index index;
  const auto n = static_cast<std::uint32_t>(keys.size());
  if (n == 0) return index;
  const std::uint32_t buckets = std::max<std::uint32_t>(1, (n + 3) / 4);
  for (std::uint64_t attempt = 1; attempt < 10000; ++attempt) {
    const std::uint64_t key = vb::shell::detail::mix(attempt * 0x9e3779b97f4a7c15ULL);
    std::vector<vb::shell::HashParts> parts;
    for (const auto& k : keys) parts.push_back(vb::shell::hash_parts(vb::shell::keyed_hash(k, key), buckets, n));
    std::vector<std::vector<std::size_t>> members(buckets);
    for (std::size_t i = 0; i < keys.size(); ++i) members[parts[i].bucket].push_back(i);
    std::vector<std::uint32_t> order(buckets);
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(),
                     [&](auto a, auto b) { return members[a].size() > members[b].size(); });

    std::vector<Displacement> displacements(buckets, Displacement{0, 0});
    std::vector<std::size_t> slot_to_key(n, SIZE_MAX);
    bool placed_all = true;
    for (auto bucket : order) {
      if (members[bucket].empty()) continue;
      bool placed = false;
      std::vector<std::uint32_t> slots;
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          slots.clear();
          bool ok = true;
          for (auto member : members[bucket]) {
            const auto slot = vb::shell::place(parts[member], {d1, d2}, n);
            if (slot_to_key[slot] != SIZE_MAX || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
              ok = false;
              break;
            }
            slots.push_back(slot);
          }
          if (!ok) continue;
          for (std::size_t i = 0; i < slots.size(); ++i) slot_to_key[slots[i]] = members[bucket][i];
          displacements[bucket] = {d1, d2};
          placed = true;
        }
      }
      if (!placed) {
        placed_all = false;
        break;
      }
    }
    if (!placed_all) continue;
    index.key = key;
    index.bucket_count = buckets;
    index.displacements = std::move(displacements);
    index.slot_to_key = std::move(slot_to_key);
    return index;
  }
  die("no perfect-hash index found");
}

// A C++ string literal holding `text` byte for byte.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string displacement_array(const std::string& name, const Index& index) {
  std::ostringstream out;
  out << "const Displacement " << name << "[] = {";
  if (index.displacements.empty()) out << "{0, 0}";
  for (const auto& d : index.displacements) out << "{" << d.d1 << "u, " << d.d2 << "u}, ";
  out << "};\n";
  return out.str();
}

std::string index_value(const std::string& displacements, const Index& index, std::size_t slots) {
  std::ostringstream out;
  out << "PerfectIndex{" << index.key << "ull, " << displacements << ", " << index.bucket_count << "u, " << slots
      << "u}";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) die("usage: asset_packer <page-folder> <out.cpp> <out.bin> <function-name>");
  const fs::path root = argv[1];
  const fs::path out_cpp = argv[2];
  const fs::path out_blob = argv[3];
  const std::string function = argv[4];
  if (!fs::is_directory(root)) die(root.string() + " is not a folder");

  std::vector<File> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    File file;
    file.path = "/" + fs::relative(item.path(), root).generic_string();
    file.bytes = read_file(item.path());
    if (file.bytes.size() > UINT32_MAX) die(file.path + " is too large");
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

  std::string blob;
  std::vector<std::string> script_hashes;
  for (auto& file : files) {
    const bool text = has_extension(file.path, {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".md"});
    file.packed = compress(file.bytes, text);
    file.offset = blob.size();
    blob += file.packed;
    if (has_extension(file.path, {".js", ".mjs"})) script_hashes.push_back(csp_hash_source(file.bytes));
  }
  std::sort(script_hashes.begin(), script_hashes.end());

  std::vector<std::string> paths;
  for (const auto& file : files) paths.push_back(file.path);
  const Index index = build_index(paths);

  // The page has no inline script, so its own hash list is empty.
  std::vector<std::string> pages;
  if (std::find(paths.begin(), paths.end(), "/index.html") != paths.end()) pages.push_back("/index.html");
  const Index page_index = build_index(pages);

  const std::string blob_symbol = "vb_asset_blob_" + function;
  std::string blob_path = fs::absolute(out_blob).string();
  std::string asm_path = "\"";
  for (char c : blob_path) {
    if (c == '"' || c == '\\') asm_path += '\\';
    asm_path += c;
  }
  asm_path += '"';
  const std::string asm_text =
      ".section .rodata\n.balign 16\n.globl " + blob_symbol + "\n.hidden " + blob_symbol + "\n.type " +
      blob_symbol + ", @object\n" + blob_symbol + ":\n.incbin " + asm_path + "\n.previous\n";

  std::ostringstream out;
  out << "// Generated by asset_packer from the built page; do not edit.\n"
      << "#include \"shell/asset_table.hpp\"\n\n"
      << "__asm__(" << literal(asm_text) << ");\n\n"
      << "extern \"C\" const unsigned char " << blob_symbol << "[];\n\n"
      << "namespace vb::shell {\nnamespace {\n\n";

  out << "const AssetEntry kEntries[] = {\n";
  for (auto slot_key : index.slot_to_key) {
    const File& file = files[slot_key];
    out << "    {" << literal(file.path) << ", " << blob_symbol << " + " << file.offset << ", " << file.packed.size()
        << "u, " << file.bytes.size() << "u},\n";
  }
  if (files.empty()) out << "    {\"\", nullptr, 0u, 0u},\n";
  out << "};\n\n";

  out << "const std::string_view kScriptHashes[] = {";
  for (const auto& hash : script_hashes) out << literal(hash) << ", ";
  if (script_hashes.empty()) out << "\"\"";
  out << "};\n\n";

  out << "const PageHashes kPages[] = {";
  for (auto slot_key : page_index.slot_to_key) out << "{" << literal(pages[slot_key]) << ", {}}, ";
  if (pages.empty()) out << "{\"\", {}}";
  out << "};\n\n";

  out << displacement_array("kIndex", index) << displacement_array("kPageIndex", page_index) << "\n"
      << "const AssetTable kTable{\n"
      << "    std::span<const AssetEntry>(kEntries, " << files.size() << "),\n"
      << "    " << index_value("kIndex", index, files.size()) << ",\n"
      << "    std::span<const std::string_view>(kScriptHashes, " << script_hashes.size() << "),\n"
      << "    std::span<const PageHashes>(kPages, " << pages.size() << "),\n"
      << "    " << index_value("kPageIndex", page_index, pages.size()) << ",\n"
      << "};\n\n"
      << "}  // namespace\n\n"
      << "const AssetTable& " << function << "() { return kTable; }\n\n"
      << "}  // namespace vb::shell\n";

  fs::create_directories(out_blob.parent_path().empty() ? fs::path(".") : out_blob.parent_path());
  // Write the blob first and the source last, so a source always finds its blob.
  if (!fs::exists(out_blob) || read_file(out_blob) != blob) write_file(out_blob, blob);
  write_file(out_cpp, out.str());
  std::cout << "asset_packer: " << files.size() << " files, " << blob.size() << " packed bytes, "
            << script_hashes.size() << " script hashes\n";
  return 0;
}
