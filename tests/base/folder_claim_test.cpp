// One launcher per player folders: a second claim on any folder of a held set
// brings the holder to the front instead; other folders never meet; a holder
// that does not answer (closing) is waited for, but never past the patience,
// whatever it does; what is planted in the lock's or the socket's place is
// replaced or reported, never a way to run twice. The locks are per open
// file, so two claims in one test process meet like two processes.
#include "base/folder_claim.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <latch>
#include <string>
#include <thread>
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

// A claim that holds and answers every request.
std::unique_ptr<FolderClaim> answering(const std::vector<fs::path>& folders) {
  auto claim = claimed(claim_folders(folders, kPatience));
  if (claim) claim->listen([] { return true; });
  return claim;
}

// A descriptor closed with the object.
struct Fd {
  int fd;
  explicit Fd(int fd) : fd(fd) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

sockaddr_un address_of(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// A connection that says nothing; none when the holder's queue is full.
std::optional<Fd> silent_client(const fs::path& socket) {
  Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
  const auto address = address_of(socket);
  if (::connect(client.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  return client;
}

std::string what_is_at(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISREG(st.st_mode)) return "file";
  if (S_ISSOCK(st.st_mode)) return "socket";
  return "other";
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

// A listener that never takes a connection (a frozen process).
Fd frozen_listener(const fs::path& socket) {
  Fd frozen(::socket(AF_UNIX, SOCK_STREAM, 0));
  const auto address = address_of(socket);
  EXPECT_EQ(::bind(frozen.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(frozen.fd, 4), 0);
  return frozen;
}

// An answering claim made on a thread that the folders' modes bind as they
// bind a player: root's power to write anywhere is dropped for that thread
// only (capabilities are a thread's own); for any other user nothing changes.
std::unique_ptr<FolderClaim> answering_bound_by_modes(const std::vector<fs::path>& folders) {
  return std::async(std::launch::async, [&] {
           __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
           __user_cap_data_struct caps[2]{};
           if (::syscall(SYS_capget, &header, caps) == 0) {
             caps[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
             EXPECT_EQ(::syscall(SYS_capset, &header, caps), 0);
           }
           return answering(folders);
         })
      .get();
}

bool locked_by_another(const fs::path& folder) {
  Fd lock(::open((folder / "launcher.lock").c_str(), O_RDONLY));
  return lock.fd >= 0 && ::flock(lock.fd, LOCK_EX | LOCK_NB) != 0;
}

TEST(FolderClaim, ASecondStartAsksEveryHeldFoldersSocket) {
  // The first holds the settings and the data folder; what becomes of the
  // settings folder's socket (or of both) must not keep a second start from
  // the one that answers.
  struct Case {
    const char* name;
    bool settings_read_only;  // made so before the first start, which cannot put its socket there
    std::function<std::optional<Fd>(const fs::path& settings_socket, const fs::path& data_socket)> spoil;  // after it
    std::chrono::milliseconds patience;
    const char* error;  // nullptr: the first comes to the front
  };
  using Held = std::optional<Fd>;  // what a spoil keeps open for the case
  const auto file_instead = [](const fs::path& socket) {
    fs::remove(socket);
    std::ofstream(socket) << "x";
    return Held();
  };
  const Case cases[] = {
      {"the settings socket removed", false, [](auto& s, auto&) { return fs::remove(s), Held(); }, kPatience, nullptr},
      {"the settings folder read-only", true, nullptr, kPatience, nullptr},
      {"a file in the settings socket's place", false, [&](auto& s, auto&) { return file_instead(s); }, kPatience,
       nullptr},
      {"a link to nothing in its place", false,
       [](auto& s, auto&) {
         fs::remove(s);
         fs::create_symlink(s.parent_path() / "gone", s);
         return Held();
       },
       kPatience, nullptr},
      // Asked in turn: the frozen one is given its answer's wait, then the next.
      {"a frozen listener in its place", false,
       [](auto& s, auto&) {
         fs::remove(s);
         return Held(frozen_listener(s));
       },
       kPatience, nullptr},
      {"both sockets removed", false, [](auto& s, auto& d) { return fs::remove(s), fs::remove(d), Held(); }, 300ms,
       "does not answer"},
      {"the settings socket removed, a file in the data socket's place", false,
       [&](auto& s, auto& d) { return fs::remove(s), file_instead(d); }, kPatience,
       "data/launcher.sock is not its socket: remove it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    const fs::path settings = root.mkdir("config");
    const std::vector<fs::path> folders{settings, root.mkdir("data")};
    if (c.settings_read_only) {
      root.write("config/launcher.lock", "");  // left by an earlier run, when it could still be written
      fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto first = c.settings_read_only ? answering_bound_by_modes(folders) : answering(folders);
    ASSERT_TRUE(first);
    std::atomic<int> fronts{0};
    first->listen([&] {
      ++fronts;
      return true;
    });
    if (c.settings_read_only) {
      ASSERT_TRUE(locked_by_another(settings)) << "the claim holds the read-only folder";
      ASSERT_EQ(what_is_at(settings / "launcher.sock"), "nothing") << "yet has no socket there";
    }
    const Held held = c.spoil ? c.spoil(settings / "launcher.sock", folders[1] / "launcher.sock") : Held();

    auto second = claim_folders(folders, c.patience);
    fs::permissions(settings, fs::perms::owner_all);
    if (c.error == nullptr) {
      EXPECT_TRUE(fronted(second)) << (second ? "ran a second launcher" : second.error());
      EXPECT_EQ(fronts.load(), 1);
      continue;
    }
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find(c.error), std::string::npos) << second.error();
    EXPECT_EQ(fronts.load(), 0);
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

TEST(FolderClaim, SecondStartsBehindAFrozenHolderEachEndWithinTheirPatience) {
  // A frozen (or hung) launcher: it holds the lock and its socket but never
  // takes a connection, so every start that asks leaves one in its queue.
  test::TempDir root;
  const fs::path folder = root.mkdir("config");
  Fd lock(::open((folder / "launcher.lock").c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_EQ(::flock(lock.fd, LOCK_EX), 0);
  Fd frozen(::socket(AF_UNIX, SOCK_STREAM, 0));
  const auto address = address_of(folder / "launcher.sock");
  ASSERT_EQ(::bind(frozen.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(frozen.fd, 1), 0);

  for (int start = 0; start < 12; ++start) {
    SCOPED_TRACE(start);
    auto given_up = claim_folders({folder}, 30ms);
    ASSERT_FALSE(given_up);
    EXPECT_NE(given_up.error().find("does not answer"), std::string::npos) << given_up.error();
  }
}

TEST(FolderClaim, ACrowdOfSilentClientsHoldsUpNoSecondStart) {
  test::TempDir root;
  const std::vector<fs::path> folders{root / "config", root / "data"};
  auto first = claimed(claim_folders(folders, kPatience));
  ASSERT_TRUE(first);
  std::atomic<int> fronts{0};
  first->listen([&] {
    ++fronts;
    return true;
  });

  // Hundreds of connections that never say a word, each pressed into the
  // holder's queue as soon as there is room; a second start asks once the
  // queue has been full or the crowd is large.
  std::atomic<bool> done{false};
  std::promise<void> crowded;
  std::vector<Fd> crowd;
  std::jthread flood([&] {
    bool told = false;
    while (crowd.size() < 1000 && !done) {
      auto client = silent_client(root / "config/launcher.sock");
      if (client) crowd.push_back(std::move(*client));
      if (!told && (!client || crowd.size() == 300)) {
        told = true;
        crowded.set_value();
      }
      if (!client) std::this_thread::yield();
    }
  });
  crowded.get_future().wait();
  auto second = claim_folders(folders, kPatience);
  done = true;
  flood.join();
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(fronted(second));
  EXPECT_EQ(fronts.load(), 1);
}

TEST(FolderClaim, WhatStandsInTheLocksPlaceIsReplacedNeverPassedOver) {
  struct Case {
    const char* name;
    std::function<void(const test::TempDir&, const fs::path& lock)> plant;
  };
  const Case cases[] = {
      {"a link to a file elsewhere", [](const auto& root, const fs::path& lock) {
         fs::create_symlink(root.write("elsewhere/" + lock.parent_path().filename().string(), "keep"), lock);
       }},
      {"a link to nothing", [](const auto& root, const fs::path& lock) { fs::create_symlink(root / "gone", lock); }},
      {"a link to a folder", [](const auto& root, const fs::path& lock) {
         fs::create_directory_symlink(root.mkdir("elsewhere/folder"), lock);
       }},
      {"an empty folder", [](const auto&, const fs::path& lock) { fs::create_directory(lock); }},
      {"a pipe", [](const auto&, const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    const std::vector<fs::path> folders{root.mkdir("config"), root.mkdir("data")};
    for (const auto& folder : folders) c.plant(root, folder / "launcher.lock");

    auto first = answering(folders);
    ASSERT_TRUE(first);
    for (const auto& folder : folders) EXPECT_EQ(what_is_at(folder / "launcher.lock"), "file");
    auto second = claim_folders(folders, kPatience);
    EXPECT_TRUE(fronted(second)) << (second ? "ran a second launcher" : second.error());
    for (const auto& kept : {"config", "data"}) {
      if (fs::exists(root / "elsewhere" / kept)) {
        std::ifstream in(root / "elsewhere" / kept);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep") << "a link's target is left alone";
      }
    }
  }

  // A folder with something in it is not the claim's to remove.
  test::TempDir root;
  root.write("config/launcher.lock/notes.txt", "mine");
  auto refused = claim_folders({root / "config"}, kPatience);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("launcher.lock is a folder"), std::string::npos) << refused.error();
  EXPECT_NE(refused.error().find("remove it"), std::string::npos) << refused.error();
  EXPECT_TRUE(fs::exists(root / "config/launcher.lock/notes.txt"));
}

TEST(FolderClaim, StartsRacingToReplaceAPlantedLinkLeaveOneLauncher) {
  constexpr int kStarts = 8;
  test::TempDir root;
  const std::vector<fs::path> folders{root.mkdir("config"), root.mkdir("data")};
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    for (const auto& folder : folders) fs::create_symlink(root / "gone", folder / "launcher.lock");
    std::latch go(kStarts);
    std::vector<std::future<Result<ClaimOutcome>>> starts;
    for (int i = 0; i < kStarts; ++i) {
      starts.push_back(std::async(std::launch::async, [&] {
        go.arrive_and_wait();
        auto outcome = claim_folders(folders, kPatience);
        if (auto* claim = outcome ? std::get_if<std::unique_ptr<FolderClaim>>(&*outcome) : nullptr) {
          (*claim)->listen([] { return true; });
        }
        return outcome;
      }));
    }
    int running = 0;
    int fronts = 0;
    std::vector<Result<ClaimOutcome>> outcomes;  // the one that runs holds on until all are counted
    for (auto& start : starts) {
      outcomes.push_back(start.get());
      ASSERT_TRUE(outcomes.back()) << outcomes.back().error();
      (fronted(outcomes.back()) ? fronts : running) += 1;
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(fronts, kStarts - 1);
    outcomes.clear();
    for (const auto& folder : folders) fs::remove(folder / "launcher.lock");
  }
}

TEST(FolderClaim, AFolderInTheSocketsPlace) {
  // An empty one found at the start is replaced; one that cannot be, or one
  // put there while the first runs, is reported to the next start at once
  // instead of being waited on as a holder that does not answer.
  struct Case {
    const char* name;
    bool before_start;
    bool with_content;
    bool meet;
  };
  const Case cases[] = {
      {"empty, before the first start", true, false, true},
      {"with a file in it, before the first start", true, true, false},
      {"put there while the first runs", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    const fs::path folder = root.mkdir("config");
    const fs::path socket = folder / "launcher.sock";
    const auto plant = [&] {
      fs::create_directory(socket);
      if (c.with_content) root.write("config/launcher.sock/x", "x");
    };
    if (c.before_start) plant();
    auto first = answering({folder});
    ASSERT_TRUE(first);
    if (!c.before_start) {
      fs::remove(socket);
      plant();
    }

    auto second = claim_folders({folder}, kPatience);
    if (c.meet) {
      EXPECT_TRUE(fronted(second)) << (second ? "ran a second launcher" : second.error());
      EXPECT_EQ(what_is_at(socket), "socket");
      continue;
    }
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find(socket.string() + " is not its socket: remove it"), std::string::npos)
        << second.error();
  }
}

}  // namespace
}  // namespace vb
