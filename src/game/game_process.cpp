#include "game/game_process.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/file_output.hpp"
#include "base/guarded.hpp"

extern char** environ;

namespace vb::game {

namespace {

// The launcher's environment without the four game variables, then those
// four with this launch's values.
std::vector<std::string> game_environment(std::string_view session_token, std::string_view refresh_token,
                                          std::string_view launch_ticket) {
  const std::array<std::pair<std::string_view, std::string>, 4> ours{{
      {kLaunchTicketVariable, std::string(launch_ticket)},
      {kSessionTokenVariable, std::string(session_token)},
      {kRefreshTokenVariable, std::string(refresh_token)},
      {kLauncherPidVariable, std::to_string(::getpid())},
  }};
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::ranges::none_of(ours, [&](const auto& own) { return own.first == name; })) env.emplace_back(text);
  }
  for (const auto& [name, value] : ours) env.push_back(std::string(name) + "=" + value);
  return env;
}

// Null-terminated pointers into `texts`, or none when a text holds a NUL
// byte (it would be cut off there).
std::optional<std::vector<char*>> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) {
    if (text.find('\0') != std::string::npos) return std::nullopt;
    out.push_back(text.data());
  }
  out.push_back(nullptr);
  return out;
}

// Our child stays unreaped until this thread collects it, so its pid cannot
// be reused meanwhile. Without a thread (none could be created) the process
// is collected only when the launcher exits.
void reap_when_ended(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

class SpawnSettings {
 public:
  SpawnSettings() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  ~SpawnSettings() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

Guarded<std::optional<GameProcess>>& game_process_slot() {
  static Guarded<std::optional<GameProcess>> slot;
  return slot;
}

}  // namespace

GameProcess::GameProcess(GameProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)) {}

GameProcess& GameProcess::operator=(GameProcess&& other) noexcept {
  if (this != &other) {
    if (pidfd_ >= 0) ::close(pidfd_);
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
  }
  return *this;
}

GameProcess::~GameProcess() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool GameProcess::has_ended() const {
  if (pidfd_ < 0) return true;
  pollfd entry{.fd = pidfd_, .events = POLLIN, .revents = 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;  // readable once the process has ended; an error counts as ended
}

int open_process_descriptor(pid_t pid) {
  // Through syscall: glibc 2.36's <sys/pidfd.h> declares it without C linkage.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

std::string start_error_text(int err) {
  switch (err) {
    case EACCES: return "Keine Berechtigung zum Ausführen";
    case EPERM: return "Vorgang nicht erlaubt";
    case ENOENT: return "Datei nicht gefunden";
    case ENOTDIR: return "Ein Teil des Pfads ist kein Ordner";
    case EISDIR: return "Ist ein Ordner";
    case ENOEXEC: return "Kein ausführbares Programm (falsches Dateiformat)";
    case ETXTBSY: return "Die Datei wird gerade geschrieben";
    case ELOOP: return "Zu viele symbolische Verknüpfungen im Pfad";
    case ENAMETOOLONG: return "Der Pfad ist zu lang";
    case EINVAL: return "Ungültiges Zeichen in Pfad, Argumenten oder Umgebung";
    case E2BIG: return "Argumente und Umgebung sind zu lang";
    case ENOMEM: return "Nicht genug Arbeitsspeicher";
    case EAGAIN: return "Zu viele laufende Prozesse";
    case EMFILE:
    case ENFILE: return "Zu viele offene Dateien";
    case EIO: return "Lesefehler auf dem Datenträger";
    default: return os_error(err);
  }
}

Result<GameProcess> spawn_game_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                       std::string_view session_token, std::string_view refresh_token,
                                       std::string_view launch_ticket) {
  std::vector<std::string> argv_texts{exe.string()};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = game_environment(session_token, refresh_token, launch_ticket);
  auto argv = c_strings(argv_texts);
  auto envp = c_strings(env_texts);
  if (!argv || !envp) return fail(start_error_text(EINVAL));

  SpawnSettings settings;
  // The launcher's descriptors (sockets, the window's pipes) stay with it.
  ::posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);
  // Nothing blocked and every signal at its default, whatever the spawning
  // thread blocks or the launcher ignores (SIGPIPE while a transfer runs).
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  ::posix_spawnattr_setsigmask(&settings.attr, &none);
  ::posix_spawnattr_setsigdefault(&settings.attr, &all);
  ::posix_spawnattr_setflags(&settings.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  if (int err = ::posix_spawn(&pid, argv_texts.front().c_str(), &settings.actions, &settings.attr, argv->data(),
                              envp->data());
      err != 0) {
    return fail(start_error_text(err));
  }
  const int pidfd = open_process_descriptor(pid);  // -1: the game counts as ended
  reap_when_ended(pid);
  return GameProcess(pid, pidfd);
}

void store_game_process(GameProcess child) {
  game_process_slot().set(std::move(child));
}

bool poll_game_process() {
  return game_process_slot().update([](std::optional<GameProcess>& child) {
    if (!child) return false;
    if (!child->has_ended()) return true;
    child.reset();
    return false;
  });
}

}  // namespace vb::game
