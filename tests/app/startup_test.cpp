// Start-up with a settings file that cannot be read: the launcher starts
// with the defaults and leaves the file as it is.
#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/settings_file.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace vb {
namespace {

namespace fs = std::filesystem;

TEST(StartUp, AStateFileThatCannotBeReadGivesTheDefaults) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a folder", [](const fs::path& file) { fs::create_directories(file / "inside"); }},
      // Opening a FIFO for reading would wait for a writer.
      {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir config;
    test::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
    const fs::path file = config / "de.vellumbrook.launcher" / "state.json";
    fs::create_directories(file.parent_path());
    c.make(file);
    const auto type = fs::symlink_status(file).type();

    test::RecordingApp app;
    auto state = make_app_state(app);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->settings.snapshot(), default_settings());
    EXPECT_TRUE(state->http);
    EXPECT_EQ(fs::symlink_status(file).type(), type);
  }
}

}  // namespace
}  // namespace vb
