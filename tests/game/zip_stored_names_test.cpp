// Reading the directories that an archive's end records name: which of them
// read, and how much of the file that costs whatever the records claim.
#include "game/zip_stored_names.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace vb::test {
namespace {

// Each run as the lengths of its directories.
std::vector<std::vector<std::uint64_t>> lengths_of(const game::StoredDirectories& found) {
  std::vector<std::vector<std::uint64_t>> lengths;
  for (const auto& run : found.runs) {
    EXPECT_EQ(run.entries.size(), run.lengths.empty() ? 0 : run.lengths.back());
    lengths.push_back(run.lengths);
  }
  return lengths;
}

TEST(StoredDirectories, ADirectoryCountsWhereItsRecordsReadWithinItsSizeAndTheFile) {
  TempDir tmp;
  const std::string zip = make_zip({{"a.txt", "alpha"}, {"b.txt", "beta"}});
  const ZipDirectory dir = zip_directory(zip);
  const std::string head = zip.substr(0, dir.end_record);
  const std::size_t file_size = head.size() + 22;
  const std::size_t first_record = 46 + 5;  // fixed part and "a.txt", no extra fields
  struct Case {
    const char* name;
    std::vector<ZipEndFields> records;
    std::vector<std::vector<std::uint64_t>> lengths;
  };
  const Case cases[] = {
      {"as written", {{2, dir.offset, dir.size}}, {{2}}},
      {"a byte short", {{2, dir.offset, dir.size - 1}}, {}},
      {"one entry in a byte short", {{1, dir.offset, dir.size - 1}}, {{1}}},
      {"an entry more than there are", {{3, dir.offset, file_size - dir.offset}}, {}},
      {"room to the file's end", {{2, dir.offset, file_size - dir.offset}}, {{2}}},
      {"a byte past the file's end", {{2, dir.offset, file_size - dir.offset + 1}}, {}},
      {"none at the start, the whole file", {{0, 0, file_size}}, {{0}}},
      {"none past the file's end", {{0, file_size + 1, 0}}, {}},
      {"three at one place, the same one twice",
       {{2, dir.offset, dir.size + 1}, {1, dir.offset, first_record}, {2, dir.offset, dir.size}, {0, dir.offset, 0}},
       {{0, 1, 2}}},
      {"one of them a byte short, beside a longer one", {{1, dir.offset, first_record - 1}, {2, dir.offset, dir.size}},
       {{2}}},
      {"the start and a copy after it", {{0, 0, 0}, {2, dir.offset, dir.size}}, {{0}, {2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto archive = tmp.write("a.zip", head + zip_end_record_train(c.records));
    const auto found = game::stored_directories(archive);
    EXPECT_FALSE(found.overlapping);
    EXPECT_EQ(lengths_of(found), c.lengths);
  }
  const auto found = game::stored_directories(tmp.write("a.zip", zip));
  ASSERT_EQ(found.runs.size(), 1u);
  EXPECT_EQ(found.runs[0].entries[1].name, "b.txt");
  EXPECT_TRUE(game::stored_directories(tmp / "missing.zip").runs.empty());
}

// Thousands of end records in the tail cost no more than reading the tail
// and the directory once: the old way read a directory for each record.
TEST(StoredDirectories, ReadsTheTailAndEachDirectoryOnceWhateverTheEndRecordsSay) {
  TempDir tmp;
  const std::string crowded = crowded_zip({{"a.txt", "alpha"}});
  const ZipDirectory dir = zip_directory(crowded);
  constexpr std::uint64_t kEntries = 402;  // a.txt, the crowd, the padding
  struct Case {
    const char* name;
    std::string zip;
    std::vector<std::vector<std::uint64_t>> lengths;
    bool overlapping;
  };
  const Case cases[] = {
      {"naming one directory, each with another size", zip_with_resized_end_records(crowded), {{kEntries}}, false},
      {"empty, each taking nearly the whole file", zip_with_empty_end_records(crowded), {{0}, {kEntries}}, false},
      {"each naming the directory from another entry on", zip_with_end_records_at_each_entry(crowded), {{kEntries}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = game::stored_directories(tmp.write("a.zip", c.zip));
    EXPECT_EQ(lengths_of(found), c.lengths);
    EXPECT_EQ(found.overlapping, c.overlapping);
    EXPECT_LE(found.bytes_read, dir.size + 66 * 1024) << "of a file of " << c.zip.size();
  }
}

}  // namespace
}  // namespace vb::test
