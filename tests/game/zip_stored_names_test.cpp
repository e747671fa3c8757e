// Reading the directories that libzip could take from an archive's end
// records: which of them read, what is checked of their names, and how much
// of the file that costs whatever the records claim.
#include "game/zip_stored_names.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace vb::test {
namespace {

using Places = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // offset, entries

Places places_of(const game::StoredDirectories& found) {
  Places places;
  for (const auto& d : found.directories) places.emplace_back(d.offset, d.entries);
  return places;
}

TEST(StoredDirectories, ADirectoryCountsWhereItsRecordsFillItsSizeByItsEndRecord) {
  TempDir tmp;
  const std::string zip = make_zip({{"a.txt", "alpha"}, {"b.txt", "beta"}});
  const ZipDirectory dir = zip_directory(zip);
  const std::string head = zip.substr(0, dir.end_record);
  const std::size_t file_size = head.size() + 22;
  const std::size_t first_record = 46 + 5;  // fixed part and "a.txt", no extra fields
  const auto train = [](std::vector<ZipEndFields> records) { return zip_end_record_train(records); };
  // A zip64 record as packers write it: the plain end record's fields full.
  const auto zip64 = [&](std::size_t entries, std::size_t size) {
    return zip64_end_records(head.size(), entries, dir.offset, size) + zip_end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  };
  const std::uint64_t at = dir.offset;
  struct Case {
    const char* name;
    std::string tail;
    Places places;
  };
  const Case cases[] = {
      {"as written", train({{2, at, dir.size}}), {{at, 2}}},
      {"a byte short", train({{2, at, dir.size - 1}}), {}},
      {"one entry, the size of one record", train({{1, at, first_record}}), {{at, 1}}},
      {"one entry, the size of both", train({{1, at, dir.size}}), {}},
      {"an entry more than there are", train({{3, at, dir.size}}), {}},
      {"none at the start", train({{0, 0, 0}}), {{0, 0}}},
      {"none, the size of both", train({{0, at, dir.size}}), {}},
      {"none past the file's end", train({{0, file_size + 1, 0}}), {}},
      {"four at one place, one past its end record",
       train({{2, at, dir.size + 1}, {1, at, first_record}, {2, at, dir.size}, {0, at, 0}}),
       {{at, 0}, {at, 1}, {at, 2}}},
      {"one of them a byte short, beside a longer one", train({{1, at, first_record - 1}, {2, at, dir.size}}),
       {{at, 2}}},
      {"the start and a copy after it", train({{0, 0, 0}, {2, at, dir.size}}), {{0, 0}, {at, 2}}},
      {"a zip64 record", zip64(2, dir.size), {{at, 2}}},
      {"a zip64 record of one entry, the size of both", zip64(1, dir.size), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = game::stored_directories(tmp.write("a.zip", head + c.tail));
    EXPECT_FALSE(found.overlapping);
    EXPECT_EQ(places_of(found), c.places);
  }
  EXPECT_TRUE(game::stored_directories(tmp / "missing.zip").directories.empty());
}

// Each name is checked as its record is read: the check sees the names in
// order until it refuses one, and a directory answers for its own names.
TEST(StoredDirectories, NamesAreCheckedInOrderAndCountForTheDirectoriesHoldingThem) {
  TempDir tmp;
  std::string zip = make_zip({{"a.txt", "alpha"}, {"b.txt_x", "beta"}, {"c.txt", "gamma"}});
  patch_zip_name(zip, 1, 5, '\0');
  const ZipDirectory dir = zip_directory(zip);
  const std::size_t first_record = 46 + 5;
  const auto archive = tmp.write("a.zip", zip.substr(0, dir.end_record) + zip_end_record_train({
                                                                              {1, dir.offset, first_record},
                                                                              {3, dir.offset, dir.size},
                                                                          }));
  std::vector<std::string> asked;
  const auto found = game::stored_directories(archive, [&](std::uint64_t index, const game::StoredName& name) {
    EXPECT_EQ(index, asked.size());
    asked.emplace_back(name.name);
    return index == 0;
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"a.txt", std::string("b.txt\0x", 7)}));
  EXPECT_EQ(found.directories, (std::vector<game::StoredDirectory>{
                                   {dir.offset, 1, false, true},
                                   {dir.offset, 3, true, false},
                               }));
}

// However many records the end records claim or the directories hold, the
// reader reads the tail and each directory libzip could take once, and holds
// no more than the tail and its window.
TEST(StoredDirectories, ReadsTheTailAndEachDirectoryOnceWhateverTheEndRecordsSay) {
  TempDir tmp;
  const std::string crowded = crowded_zip({{"a.txt", "alpha"}});
  constexpr std::uint64_t kCrowd = 402;  // a.txt, the crowd, the padding
  const std::string small = make_zip({{"a.txt", "alpha"}});
  std::vector<ZipItem> many;
  for (int i = 0; i < 70000; ++i) many.push_back({"many/" + std::to_string(i), ""});
  const std::string wrapped = make_plain_zip(many);
  struct Case {
    const char* name;
    std::string zip;
    ZipDirectory dir;  // the one directory that reads
    std::uint64_t entries;
    bool overlapping;
  };
  const Case cases[] = {
      {"end records naming one directory, each with another size", zip_with_resized_end_records(crowded),
       zip_directory(crowded), kCrowd, false},
      {"empty end records, each taking nearly the whole file", zip_with_empty_end_records(crowded),
       zip_directory(crowded), kCrowd, false},
      {"end records naming the directory from each entry on", zip_with_end_records_at_each_entry(crowded),
       zip_directory(crowded), kCrowd, true},
      {"a zip64 record naming 100,000 empty records past itself", zip_with_runaway_zip64_directory(small, 100000),
       zip_directory(small), 1, false},
      {"70,000 entries, their count modulo 65,536", wrapped, zip_directory(wrapped), 70000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ZipDirectory& dir = c.dir;
    const auto found = game::stored_directories(tmp.write("a.zip", c.zip));
    EXPECT_EQ(places_of(found), (Places{{dir.offset, c.entries}}));
    EXPECT_EQ(found.overlapping, c.overlapping);
    EXPECT_LE(found.bytes_read, dir.size + 66 * 1024) << "of a file of " << c.zip.size();
    EXPECT_LE(found.most_held, 66 * 1024 + 256 * 1024) << "of a directory of " << dir.size;
  }
}

}  // namespace
}  // namespace vb::test
