// One install in a process of its own, for the installer's crash tests:
//
//   install-probe MANIFEST_URL [--stop-at POINT N] [--read-only-at-swap FOLDER] [--user UID]
//
// installs the game from the manifest into the data folder its environment
// names and prints "done:" or "error:<text>". With --stop-at it prints
// "reached" when the install reaches POINT (entry-unpacked, before-swap,
// old-moved-aside, new-activated) for the N-th time and waits there to be
// killed. --read-only-at-swap makes FOLDER read-only right before the swap;
// --user runs the install as that user (when started as root).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/app_handle.hpp"
#include "base/http/client.hpp"
#include "base/runtime.hpp"
#include "game/install_checkpoint.hpp"
#include "game/installer.hpp"

namespace {

using vb::game::InstallPoint;

class QuietApp : public vb::AppHandle {
 public:
  explicit QuietApp(vb::Runtime& runtime) : runtime_(runtime) {}
  void emit(std::string_view, std::string) override {}
  vb::Runtime& runtime() override { return runtime_; }

 private:
  vb::Runtime& runtime_;
};

int usage() {
  std::fprintf(stderr, "usage: install-probe MANIFEST_URL [--stop-at POINT N] [--read-only-at-swap FOLDER] [--user UID]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string manifest_url = argv[1];
  const std::map<std::string, InstallPoint> points = {{"entry-unpacked", InstallPoint::EntryUnpacked},
                                                      {"before-swap", InstallPoint::BeforeSwap},
                                                      {"old-moved-aside", InstallPoint::OldMovedAside},
                                                      {"new-activated", InstallPoint::NewActivated}};
  std::optional<InstallPoint> stop_at;
  int occurrence = 1;
  std::string read_only_folder;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--stop-at" && i + 2 < argc && points.contains(argv[i + 1])) {
      stop_at = points.at(argv[i + 1]);
      occurrence = std::atoi(argv[i + 2]);
      i += 2;
    } else if (arg == "--read-only-at-swap" && i + 1 < argc) {
      read_only_folder = argv[++i];
    } else if (arg == "--user" && i + 1 < argc) {
      const auto uid = static_cast<uid_t>(std::atol(argv[++i]));
      if (::geteuid() == 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) {
        std::printf("skip:cannot change to user %u\n", static_cast<unsigned>(uid));
        return 0;
      }
    } else {
      return usage();
    }
  }

  auto seen = std::make_shared<int>(0);
  vb::game::set_install_hook([=](InstallPoint point) {
    if (point == InstallPoint::BeforeSwap && !read_only_folder.empty()) ::chmod(read_only_folder.c_str(), 0555);
    if (!stop_at || point != *stop_at || ++*seen != occurrence) return;
    std::printf("reached\n");
    std::fflush(stdout);
    for (;;) ::pause();  // killed here
  });

  vb::Runtime runtime(2, 1);
  vb::http::Client client;
  QuietApp app(runtime);
  auto result = boost::asio::co_spawn(runtime.executor(), vb::game::install_game(app, client, {"", manifest_url}),
                                      boost::asio::use_future)
                    .get();
  std::printf("%s\n", result ? "done:" : ("error:" + result.error()).c_str());
  return 0;
}
