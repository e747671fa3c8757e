// The settings file "state.json" in the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config) under "de.vellumbrook.launcher": read
// once at start and corrected to the live service, rewritten whole after
// every change of the record. A failure to read it is silent (the defaults
// are used); a failure to write it is answered to the caller, which tells
// the player.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/deployment.hpp"
#include "app/persisted_state.hpp"
#include "base/json/read.hpp"
#include "base/result.hpp"

namespace vb {

constexpr auto json_record(json::tag<PersistedState>) {
  using namespace json;
  return record<PersistedState>("PersistedState", field("server_url", &PersistedState::server_url),
                                field("server_key", &PersistedState::server_key),
                                field("refresh_token", &PersistedState::refresh_token),
                                field("game_exe_path", &PersistedState::game_exe_path),
                                field("godot_exe_path", &PersistedState::godot_exe_path),
                                field("manifest_url", &PersistedState::manifest_url));
}

// Full path of "state.json"; creates the settings folder (and missing
// parents, readable by the user only) when needed. Fails when the
// configuration folder cannot be determined or created (the system's text).
Result<std::filesystem::path> settings_file_path();

// The record with the live values of `d`: live address and key, default
// manifest address, everything else empty.
PersistedState default_settings(const Deployment& d = deployment());

// Moves a stored record to the live service (legacy address, address, key,
// manifest address, Godot path, in that order); a refresh token issued under
// another address or key is dropped. Returns whether anything changed.
bool correct_settings(PersistedState& s, const Deployment& d = deployment());

// The file's text: pretty JSON, the six members in record order, eight
// lines, no final line break.
std::string settings_file_text(const PersistedState& s);

// A larger settings file is unusable: the record holds six short texts.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 64 * 1024;

// Reads and corrects the stored settings, rewriting the file only when a
// value was corrected. A missing, unreadable (a folder, a FIFO) or unusable
// file, or one beyond kMaxSettingsFileBytes, yields the defaults and is left
// as it is. Reads the file once and never fails or throws.
PersistedState load_settings_file();

// Replaces the file with the record (mode 0600, written to a temporary file
// and renamed over, so a broken write never leaves half a file and a failed
// one leaves the old file whole). Fails with the system's text ("No space
// left on device"), which the caller puts into its German sentence. Callers
// hold the settings lock of AppState.
[[nodiscard]] Status save_settings_file(const PersistedState& s);

}  // namespace vb
