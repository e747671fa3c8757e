// Unpacking the game's archive: what lands where, names that would leave the
// staging folder, archives that are broken or lie about their entries.
#include "game/update_archive.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include "base/file_text.hpp"
#include "game/install_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace vb::test {
namespace {

TEST(EnclosedName, StaysInsideTheFolder) {
  struct Case {
    std::string name;
    std::optional<std::string> path;  // none: refused
  };
  const Case cases[] = {
      {"Vellumbrook.exe", "Vellumbrook.exe"},
      {"data/", "data"},
      {"data/a.bin", "data/a.bin"},
      {"a/../x.txt", "x.txt"},
      {"./x.txt", "x.txt"},
      {"a//b/./c", "a/b/c"},
      {"a\\b.txt", "a/b.txt"},
      {"a/b/../../c", "c"},
      {"ab:c/d", "ab:c/d"},
      {"..", std::nullopt},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"..\\x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\Windows\\x", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"C:/x", std::nullopt},
      {"c:x", std::nullopt},
      {"a:b/c", std::nullopt},
      {std::string("a\0/../../x", 10), std::nullopt},
      {std::string("ok\0.txt", 7), std::nullopt},
  };
  for (const auto& c : cases) {
    auto path = game::enclosed_path(c.name);
    EXPECT_EQ(path ? std::optional(path->string()) : std::nullopt, c.path) << c.name;
  }
}

class ExtractTest : public ::testing::Test {
 protected:
  Status extract(std::string zip, std::string_view version = "3.1.0") {
    const auto archive = tmp.write("download.zip", zip);
    return game::extract_update_archive(archive, staging(), version);
  }
  fs::path staging() const { return tmp / "Vellumbrook" / "game_staging"; }

  TempDir tmp;
};

TEST_F(ExtractTest, WritesPlainFilesAndFoldersAndItsOwnVersionFile) {
  tmp.write("Vellumbrook/game_staging/old.txt", "from an earlier run");
  const auto status = extract(make_zip({
      {"Vellumbrook.exe", "#!/bin/sh\necho hallo\n", false},
      {"data/", ""},
      {"data/deep/a.bin", std::string(70000, 'x')},
      {"a/../top.txt", "top"},
      {"./dot.txt", "dot"},
      {"win\\style.txt", "backslash"},
      {"empty/", ""},
      {"link", "/etc/passwd", true, 0120777},
      {"version.txt", "0.0.1-from-the-archive"},
  }), "  3.1.0 \n");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(files_below(staging()), (std::map<std::string, std::string>{
                                        {"Vellumbrook.exe", "#!/bin/sh\necho hallo\n"},
                                        {"data/deep/a.bin", std::string(70000, 'x')},
                                        {"top.txt", "top"},
                                        {"dot.txt", "dot"},
                                        {"win/style.txt", "backslash"},
                                        {"link", "/etc/passwd"},
                                        {"version.txt", "3.1.0\n"},
                                    }));
  EXPECT_TRUE(fs::is_directory(staging() / "empty"));
  EXPECT_FALSE(fs::exists(staging() / "a"));
  EXPECT_FALSE(fs::is_symlink(staging() / "link"));
  EXPECT_EQ(run_game(staging() / "Vellumbrook.exe"), "hallo\n");
  struct stat data {};
  ASSERT_EQ(::stat((staging() / "data/deep/a.bin").c_str(), &data), 0);
  EXPECT_EQ(data.st_mode & 0111, 0u) << "only the game's executable is made runnable";
}

TEST_F(ExtractTest, BrokenArchivesAndEntriesAreRefusedWithTheirTexts) {
  const std::string good = make_zip({{"a.txt", "alpha"}, {"b.txt", std::string(5000, 'b')}});
  auto with = [&](auto change) {
    std::string zip = good;
    change(zip);
    return zip;
  };
  struct Case {
    const char* name;
    std::string zip;
    std::string error;
  };
  const std::string not_a_zip = "Beschaedigtes ZIP: Die Datei ist kein ZIP-Archiv (Not a zip archive)";
  const Case cases[] = {
      {"not a zip", std::string(3000, 'Z'), not_a_zip},
      {"cut short", good.substr(0, good.size() / 2), not_a_zip},
      {"an entry more than the directory holds", with([](std::string& z) {
         const auto end = zip_directory(z).end_record;
         z[end + 8] = z[end + 10] = 3;
       }),
       "Beschaedigtes ZIP: Das Archiv ist in sich widerspruechlich (Zip archive inconsistent)"},
      {"wrong checksum", with([](std::string& z) { patch_zip_entry(z, 1, ZipField::Crc, 0x12345678); }),
       "Entpackfehler: Die Pruefsumme des Eintrags stimmt nicht (CRC error)"},
      {"unknown method", with([](std::string& z) { patch_zip_entry(z, 1, ZipField::Method, 14); }),
       "ZIP-Eintrag fehlerhaft: Das Packverfahren 14 des Eintrags wird nicht unterstuetzt"},
      {"encrypted", with([](std::string& z) { patch_zip_entry(z, 1, ZipField::Flags, 1); }),
       "ZIP-Eintrag fehlerhaft: Verschluesselte Eintraege werden nicht unterstuetzt (Encryption method not supported)"},
      {"name with NUL that climbs", with([](std::string& z) {
         // The reader shows the NUL as a blank: "ok.txt /../../x.txt" still climbs.
         z = make_zip({{"a.txt", "alpha"}, {"ok.txt_/../../x.txt", "evil"}});
         patch_zip_name(z, 1, 6, '\0');
       }),
       "Unsicherer Pfad im Update-Archiv blockiert."},
      {"name with NUL that stays inside", with([](std::string& z) {
         // Unpacked, it would be "ok.txt x.exe" or "ok.txt": a name the archive never wrote.
         z = make_zip({{"a.txt", "alpha"}, {"ok.txt_x.exe", "evil"}});
         patch_zip_name(z, 1, 6, '\0');
       }),
       "Unsicherer Pfad im Update-Archiv blockiert."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = extract(c.zip);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(tmp / "Vellumbrook" / "x.txt"));

  const auto missing = game::extract_update_archive(tmp / "nothing.zip", staging(), "1");
  EXPECT_TRUE(error_of(missing).starts_with("ZIP nicht lesbar: ")) << error_of(missing);
}

// Archives that hold "readme.txt\0x" (unpacked as "readme.txt x") in a
// directory, with end records around it that leave open which directory a
// reader takes: the name is refused whichever it is.
TEST_F(ExtractTest, ANulNameIsRefusedInEveryDirectoryAnEndRecordNames) {
  const std::string clean = make_zip({{"a.txt", "alpha"}, {"readme.txt_x", "text"}});
  std::string nul = clean;
  patch_zip_name(nul, 1, 10, '\0');
  const ZipDirectory dir = zip_directory(nul);
  const std::string head = nul.substr(0, dir.offset + dir.size);  // entries and the directory with the NUL
  const std::string clean_copy = clean.substr(dir.offset, dir.size);
  const std::size_t copy_at = head.size();
  const std::string signature("PK\x05\x06", 4);
  const auto end = [&](std::size_t offset, std::size_t comment = 0) {
    return zip_end_record(2, offset, dir.size, comment);
  };
  struct Case {
    const char* name;
    std::string zip;
  };
  const Case cases[] = {
      {"as written", head + end(dir.offset)},
      {"a signature after the end record", head + end(dir.offset) + signature},
      {"a signature as the comment", head + end(dir.offset, 4) + signature},
      {"a signature padded to an end record as the comment",
       head + end(dir.offset, 22) + signature + std::string(18, '\0')},
      {"an end record in the comment naming a clean copy", head + clean_copy + end(dir.offset, 22) + end(copy_at)},
      {"a zip64 record for the NUL name beside an end record for a clean copy",
       head + clean_copy + zip64_end_records(copy_at + dir.size, 2, dir.offset, dir.size) + end(copy_at)},
      {"hundreds of end records naming it, each with another size", zip_with_resized_end_records(nul, 300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(extract(c.zip)), "Unsicherer Pfad im Update-Archiv blockiert.");
    EXPECT_FALSE(fs::exists(staging() / "readme.txt x"));
  }

  // A NUL in the name of the Unicode path field, which libzip prefers when
  // it belongs to the stored name.
  std::string unicode_nul = clean;
  add_unicode_path_field(unicode_nul, 1, std::string("readme.txt\0x", 12));
  EXPECT_EQ(error_of(extract(unicode_nul)), "Unsicherer Pfad im Update-Archiv blockiert.");

  // The same records around a directory without NUL names are read as
  // usual, and so are the hundreds of end records that a packer never
  // writes, around a long directory in a file of some size (the thousands
  // that fill the tail are measured in bench/zip_names_bench).
  const std::string plain_head = clean.substr(0, dir.offset + dir.size);
  const std::string crowded = crowded_zip({{"a.txt", "alpha"}, {"readme.txt_x", "text"}});
  const Case accepted[] = {
      {"a comment", plain_head + end(dir.offset, 15) + "Vellumbrook 3.1"},
      {"zip64 records", plain_head + zip64_end_records(plain_head.size(), 2, dir.offset, dir.size) + end(dir.offset)},
      {"hundreds of end records naming it, each with another size", zip_with_resized_end_records(crowded, 300)},
      {"hundreds of empty end records, each taking nearly the whole file", zip_with_empty_end_records(crowded, 300)},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.name);
    const auto status = extract(c.zip);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(read_file_bytes(staging() / "readme.txt_x").value_or(""), "text");
  }
}

// A packer without zip64 stores the count of more than 65,535 entries
// modulo 65,536; libzip reads them all, and the name check reads them all
// too, to the NUL in a name past the stated count. (Folder entries that all
// name one folder, so that the test creates few files.)
TEST_F(ExtractTest, MoreThan65535EntriesWithoutZip64AreUnpackedAndTheirNamesChecked) {
  std::vector<ZipItem> items;
  for (int i = 0; i < 70000; ++i) items.push_back({"many/" + std::to_string(i) + "/../", ""});
  items.push_back({"last.txt_x", "past the stated count"});
  const std::string zip = make_plain_zip(items);
  const auto status = extract(zip);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(fs::is_directory(staging() / "many"));
  EXPECT_EQ(read_file_bytes(staging() / "last.txt_x").value_or(""), "past the stated count");

  std::string nul = zip;
  patch_zip_name(nul, 70000, 8, '\0');
  EXPECT_EQ(error_of(extract(nul)), "Unsicherer Pfad im Update-Archiv blockiert.");
}

// Directories that begin at different places but share their records
// leave open what the archive holds, however libzip chooses among them.
TEST_F(ExtractTest, DirectoriesSharingRecordsFromDifferentStartsAreRefused) {
  const std::string zip = zip_with_end_records_at_each_entry(crowded_zip({{"a.txt", "alpha"}}));
  EXPECT_EQ(error_of(extract(zip)), "Beschaedigtes ZIP: Das Inhaltsverzeichnis des Archivs ist nicht eindeutig lesbar.");
  EXPECT_TRUE(fs::is_empty(staging()));
}

TEST_F(ExtractTest, AUnicodePathNameIsTheNameUnpacked) {
  std::string zip = make_zip({{"a.txt", "alpha"}, {"caf_.txt", "kaffee"}});
  add_unicode_path_field(zip, 1, "caf\u00e9.txt");
  const auto status = extract(zip);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(files_below(staging()), (std::map<std::string, std::string>{
                                        {"a.txt", "alpha"}, {"caf\u00e9.txt", "kaffee"}, {"version.txt", "3.1.0\n"}}));
}

TEST_F(ExtractTest, AnEntryNeverGrowsPastItsDeclaredSize) {
  // A stored entry whose headers declare 4 of its 16 bytes.
  std::string zip = make_zip({{"first.txt", "1"}, {"big.bin", "0123456789abcdef", false}});
  patch_zip_entry(zip, 1, ZipField::UncompressedSize, 4);
  auto status = extract(zip);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("Entpackfehler: ")) << status.error();
  EXPECT_LE(fs::file_size(staging() / "big.bin"), 4u);
}

TEST_F(ExtractTest, AnArchiveThatWouldNotFitIsRefusedBeforeAnythingIsWritten) {
  fs::create_directories(staging());
  struct statvfs info {};
  ASSERT_EQ(::statvfs(staging().c_str(), &info), 0);
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  // Entries of one byte each that declare almost 4 GiB, enough of them to
  // exceed the free space.
  constexpr std::uint32_t kDeclared = 0xFFFFFFF0u;
  std::vector<ZipItem> items{{"first.txt", "written only when it fits"}};
  const std::uint64_t count = free_bytes / kDeclared + 2;
  for (std::uint64_t i = 0; i < count; ++i) items.push_back({"huge" + std::to_string(i) + ".bin", "x", false});
  std::string zip = make_zip(items);
  for (std::uint64_t i = 1; i <= count; ++i) patch_zip_entry(zip, i, ZipField::UncompressedSize, kDeclared);

  auto status = extract(zip);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("Entpackfehler: nicht genug freier Speicherplatz")) << status.error();
  EXPECT_FALSE(fs::exists(staging() / "first.txt"));
}

}  // namespace
}  // namespace vb::test
