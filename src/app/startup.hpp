// The setup hook's work: the one record of shared state, built once at start
// from the settings file and a fresh HTTP client.
#pragma once
#include <memory>

#include "app/app_state.hpp"
#include "base/app_handle.hpp"

namespace vb {

// Loads the settings (load_settings_file corrects and rewrites the file when
// it must, and never fails), creates the HTTP client with its defaults on
// the app's runtime (which must outlive the state) and returns the state
// with empty session token and user id and no realtime task.
std::shared_ptr<AppState> make_app_state(AppHandle& app);

// The process's start routine (src/shell/run.cpp): claims the player folders
// (base/folder_claim.hpp), builds the application context on its own thread,
// opens the window and runs until it closes. A start on folders that another
// launcher holds brings that one to the front and returns at once. Start-up
// failures end the process with exit status 101.
void run();

}  // namespace vb
