// One launcher per player folders: a second claim on any folder of a held set
// brings the holder to the front instead; other folders never meet; a holder
// that does not answer (closing) is waited for. The locks are per open file,
// so two claims in one test process meet like two processes.
#include "base/folder_claim.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace vb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;  // generous: a loaded machine answers late

std::unique_ptr<FolderClaim> claimed(Result<ClaimOutcome> outcome) {
  if (!outcome || !std::holds_alternative<std::unique_ptr<FolderClaim>>(*outcome)) return nullptr;
  return std::move(std::get<std::unique_ptr<FolderClaim>>(*outcome));
}

bool fronted(const Result<ClaimOutcome>& outcome) {
  return outcome && std::holds_alternative<OtherLauncher>(*outcome);
}

TEST(FolderClaim, ASecondStartOnAnyHeldFolderBringsTheFirstToTheFront) {
  test::TempDir root;
  // Long enough that the socket's path does not fit a socket address.
  const fs::path deep = root / std::string(120, 'l');
  struct Case {
    const char* name;
    std::vector<fs::path> first, second;
    bool meet;
  };
  const Case cases[] = {
      {"same folders", {root / "config", root / "data"}, {root / "config", root / "data"}, true},
      {"same settings, other data", {root / "config", root / "data"}, {root / "config", root / "data2"}, true},
      {"other settings, same data", {root / "config", root / "data"}, {root / "config2", root / "data"}, true},
      {"a long folder path", {deep / "config"}, {deep / "config"}, true},
      {"other folders", {root / "config", root / "data"}, {root / "config2", root / "data2"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = claimed(claim_folders(c.first, kPatience));
    ASSERT_TRUE(first);
    std::atomic<int> fronts{0};
    first->listen([&] {
      ++fronts;
      return true;
    });

    auto second = claim_folders(c.second, kPatience);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(fronted(second), c.meet);
    EXPECT_EQ(fronts.load(), c.meet ? 1 : 0);
  }
}

TEST(FolderClaim, TheSocketIsPrivateAndALeftOverOneIsReplaced) {
  test::TempDir root;
  const fs::path folder = root / "config";
  // A launcher that ended without cleaning up left its socket file.
  root.write("config/launcher.sock", "");
  auto first = claimed(claim_folders({folder}, kPatience));
  ASSERT_TRUE(first);
  first->listen([] { return true; });
  struct stat st {};
  ASSERT_EQ(::stat((folder / "launcher.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(ask_to_front(folder));

  first.reset();
  EXPECT_FALSE(fs::exists(folder / "launcher.sock")) << "gone with the claim";
  EXPECT_FALSE(ask_to_front(folder));
  EXPECT_TRUE(claimed(claim_folders({folder}, kPatience))) << "free again";
}

TEST(FolderClaim, AHolderWithoutWindowIsWaitedForUntilItEnds) {
  test::TempDir root;
  const std::vector<fs::path> folders{root / "config", root / "data"};
  auto first = claimed(claim_folders(folders, kPatience));
  ASSERT_TRUE(first);
  std::promise<void> asked;
  std::atomic<bool> once{false};
  // Closing: its window is gone, so it does not answer.
  first->listen([&] {
    if (!once.exchange(true)) asked.set_value();
    return false;
  });

  auto second = std::async(std::launch::async, [&] { return claim_folders(folders, kPatience); });
  asked.get_future().wait();
  first.reset();  // the closing launcher ends
  EXPECT_TRUE(claimed(second.get())) << "the second runs once the first has ended";

  // One that never ends is given up on after the patience.
  auto holder = claimed(claim_folders(folders, kPatience));
  ASSERT_TRUE(holder);
  auto given_up = claim_folders(folders, 300ms);
  ASSERT_FALSE(given_up);
  EXPECT_NE(given_up.error().find("does not answer"), std::string::npos) << given_up.error();
}

}  // namespace
}  // namespace vb
