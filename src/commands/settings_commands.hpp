// The page's view of the launcher settings. Only the game executable's path
// can be changed: the server, its key and the update source stay the live
// values, and the Godot path stays empty.
#pragma once
#include "app/app_state.hpp"
#include "app/settings_view.hpp"
#include "base/app_handle.hpp"
#include "base/result.hpp"

namespace vb::commands {

// The stored settings without the refresh token.
Result<LauncherConfigView> get_settings(AppState& state);

inline constexpr const char* kSettingsNotSaved = "Einstellungen konnten nicht gespeichert werden: ";

// Stores the trimmed game path and forces the live values; writes the file
// on every call. When the stored server address or key was not the live one,
// the refresh token is emptied and, after the settings lock is released, the
// session is dropped and the realtime connection stopped. When the file
// cannot be written nothing changes and it fails with kSettingsNotSaved and
// the system's text.
Result<LauncherConfigView> save_settings(AppHandle& app, AppState& state, LauncherConfigView settings);

// The development and live server presets.
Result<ServerPresets> get_server_presets();

}  // namespace vb::commands
