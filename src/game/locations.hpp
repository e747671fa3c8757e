// Where the game lives on this machine: its install folder, the running
// game's interface file, the executable, a developer's Godot project folder
// and the game version. Plain functions of the environment and the file
// system: nothing is cached, every call looks anew, none of them fails
// (every problem counts as absence).
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vb::game {

using Path = std::filesystem::path;

inline constexpr std::string_view kGameExeName = "Vellumbrook.exe";

// <base>/Vellumbrook/game, the base being the first usable of LOCALAPPDATA,
// XDG_DATA_HOME, HOME/.local/share.
std::optional<Path> game_install_dir();

// <base>/Vellumbrook/ipc.json, the base being the first usable of APPDATA,
// XDG_DATA_HOME, HOME/.local/share.
std::optional<Path> ipc_file_path();

// The configured path (trimmed) when it names an existing file, else the
// first existing candidate: install folder, launcher folder, launcher
// folder/game, project/build, project.
std::optional<Path> find_game_exe(std::string_view configured_path, const std::optional<Path>& project_dir);

// The first folder holding a file "project.godot": the working folder and
// two ancestors, then the launcher folder and up to four ancestors.
std::optional<Path> find_project_dir();

// The folder whose "CHANGELOG.md" and "docs/img" pictures the patch notes
// show: a developer's project folder, else the installed game's folder when
// it exists (the game's archive ships its changelog and pictures).
std::optional<Path> find_docs_dir();

// "version.txt" beside the executable or in the install folder, else
// config/version of the project file, else "0.1.0" (with an executable) or
// "dev"; the empty text when neither a version file nor a project exists.
std::string detect_game_version(const std::optional<Path>& project_dir, const std::optional<Path>& exe);

// Where the launcher's own folder and the working folder come from. Normally
// /proc/self/exe and the process's current folder; tests replace them.
struct ProcessFolders {
  std::function<std::optional<Path>()> launcher_dir;
  std::function<std::optional<Path>()> working_dir;
};

ProcessFolders system_process_folders();

// Installs `folders` for every later call and returns the previous source.
ProcessFolders set_process_folders(ProcessFolders folders);

}  // namespace vb::game
