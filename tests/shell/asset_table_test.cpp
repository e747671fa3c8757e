// The packed page of tests/shell/fixture_page: lookups, the serving
// fallbacks, the CSP hash sources and the refusal of damaged streams.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/asset_table.hpp"

namespace vb::shell {
const AssetTable& fixture_assets();
}  // namespace vb::shell

namespace {

using vb::shell::AssetTable;
using vb::shell::fixture_assets;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes, in binary mode so line endings are not translated.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string as_text(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

// Builds a CSP hash source from the Base64 of the SHA-256 digest. The 32 digest bytes encode to 44
// characters, and the buffer has room for the NUL that EVP_EncodeBlock adds. The resize cuts to
// the returned 44, so a source is 8 + 44 + 1 = 53 characters.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string b64(45, '\0');
  b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, 32)));
  return "'sha256-" + b64 + "'";
}

// Walks every regular file under the fixture directory and makes each relative path a key with a
// leading slash and forward slashes. The unpacked bytes must equal the file, and the final count
// means the table holds no entry without a file.
TEST(AssetTable, EveryFileIsFoundByItsPathAndUnpacksToItsBytes) {
  const fs::path root = VB_FIXTURE_PAGE_DIR;
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + fs::relative(item.path(), root).generic_string();
    auto bytes = vb::shell::read_asset(fixture_assets(), path);
    ASSERT_TRUE(bytes.has_value()) << path;
    EXPECT_EQ(as_text(*bytes), file_bytes(item.path())) << path;
  }
  EXPECT_EQ(fixture_assets().entries.size(), files);
}

// Lookup is exact: no default document, case folding, trimming, trailing-slash or double-slash
// handling, and no mapping of /about to about.html.
TEST(AssetTable, PathsNotInTheTableMiss) {
  for (const char* path : {"", "/", "index.html", "/INDEX.html", "/index.html ", "/index.htm", "/assets",
                           "/assets/", "/assets/app-Ab3_x-9Z.js/", "/about", "//index.html", "/docs"}) {
    EXPECT_EQ(vb::shell::find_asset(fixture_assets(), path), nullptr) << '"' << path << '"';
  }
}

// Serving adds the fallbacks that lookup lacks. Empty or / gives /index.html, and a name gets
// .html or /index.html appended. Anything still unknown, including an unresolved .. segment or an
// unstripped query, is served as /index.html.
TEST(AssetTable, RequestsFallBackToTheirPageAndAtLastToIndex) {
  struct Case {
    const char* request;
    const char* served;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/assets/style-Zz9Yy8Xx.css", "/assets/style-Zz9Yy8Xx.css"},
      {"/nowhere", "/index.html"},
      {"/assets/../about.html", "/index.html"},
      {"/settings?page=news", "/index.html"},
  };
  for (const auto& c : cases) {
    auto served = vb::shell::serve_asset(fixture_assets(), c.request);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
    // substr(1) drops the leading slash, because joining an absolute path would replace the
    // fixture directory.
    EXPECT_EQ(as_text(served->body), file_bytes(fs::path(VB_FIXTURE_PAGE_DIR) / std::string(c.served).substr(1)));
  }
}

TEST(AssetTable, ScriptHashesAreTheSha256OfTheUnpackedScripts) {
  std::vector<std::string> expected;
  for (const char* script : {"/assets/app-Ab3_x-9Z.js", "/assets/core-Q1w2e3r4.js"}) {
    // Each hash is taken from the unpacked script bytes.
    expected.push_back(sha256_source(as_text(*vb::shell::read_asset(fixture_assets(), script))));
  }
  // Only expected is sorted, so the table must already keep its hashes in sorted order.
  std::vector<std::string> actual(fixture_assets().script_hashes.begin(), fixture_assets().script_hashes.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(actual, expected);
  // 53 is the length of one source as built by sha256_source.
  for (const auto& hash : actual) EXPECT_EQ(hash.size(), 53u);

  // "/index.html" has its own (empty) list; other pages have none.
  EXPECT_EQ(vb::shell::csp_hashes_for(fixture_assets(), "/index.html").size(), 2u);
  EXPECT_EQ(vb::shell::csp_hashes_for(fixture_assets(), "/about.html").size(), 2u);
  ASSERT_EQ(fixture_assets().pages.size(), 1u);
  EXPECT_EQ(fixture_assets().pages[0].path, "/index.html");
}

// Hashes are appended after the existing script-src sources. A policy without script-src gets one
// ending in 'self' plus the hashes, and no hashes leave the policy unchanged.
TEST(AssetTable, PolicyGetsTheHashesInItsScriptDirective) {
  const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  EXPECT_EQ(vb::shell::content_security_policy(
                "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'", hashes),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'sha256-a' 'sha256-b'");
  EXPECT_EQ(vb::shell::content_security_policy("default-src 'self'", hashes),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'");
  EXPECT_EQ(vb::shell::content_security_policy("script-src 'self'", {}), "script-src 'self'");
}

// Types come from the extension, matched regardless of case, and an unknown one gives
// application/octet-stream.
TEST(AssetTable, ModulesGoOutAsJavaScript) {
  EXPECT_EQ(vb::shell::content_type_for("/assets/app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(vb::shell::content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(vb::shell::content_type_for("/assets/a.WOFF2"), "font/woff2");
  EXPECT_EQ(vb::shell::content_type_for("/assets/unknown.bin"), "application/octet-stream");
}

// A one-slot table whose only entry holds `stream` as "/index.html".
struct OneEntry {
  // entry points into stream, and table points at entry and displacement, so a copy of the struct
  // would still point at the original's members.
  std::vector<unsigned char> stream;
  vb::shell::Displacement displacement{0, 0};
  vb::shell::AssetEntry entry;
  AssetTable table;

  OneEntry(std::vector<unsigned char> bytes, std::uint32_t unpacked) : stream(std::move(bytes)) {
    entry = {"/index.html", stream.data(), static_cast<std::uint32_t>(stream.size()), unpacked};
    table.entries = {&entry, 1};
    table.index = {1, &displacement, 1, 1};
  }
};

// A stream reads only when it decodes completely with nothing after it.
TEST(AssetTable, DamagedStreamsCountAsMissing) {
  const auto* good = vb::shell::find_asset(fixture_assets(), "/index.html");
  ASSERT_NE(good, nullptr);
  std::vector<unsigned char> whole(good->data, good->data + good->size);

  OneEntry intact(whole, good->unpacked_size);
  EXPECT_TRUE(vb::shell::read_asset(intact.table, "/index.html").has_value());

  // With three bytes cut off, serving / fails too instead of returning another file.
  OneEntry truncated({whole.begin(), whole.end() - 3}, good->unpacked_size);
  EXPECT_FALSE(vb::shell::read_asset(truncated.table, "/index.html").has_value());
  EXPECT_FALSE(vb::shell::serve_asset(truncated.table, "/").has_value());

  auto trailing = whole;
  trailing.push_back(0);
  OneEntry extra(trailing, good->unpacked_size);
  EXPECT_FALSE(vb::shell::read_asset(extra.table, "/index.html").has_value());

  // Four bytes that are not a stream fail even though a size is recorded.
  OneEntry garbage({0xff, 0xff, 0xff, 0xff}, 10);
  EXPECT_FALSE(vb::shell::read_asset(garbage.table, "/index.html").has_value());

  // A recorded size that is too small still yields the whole file.
  OneEntry short_size(whole, 1);
  auto bytes = vb::shell::read_asset(short_size.table, "/index.html");
  ASSERT_TRUE(bytes.has_value());
  // The recorded unpacked size does not limit the output: a size of 1 still returns every byte.
  EXPECT_EQ(bytes->size(), good->unpacked_size);
}

}  // namespace
