// run: the launcher's start-up. First the player folders are claimed (a
// launcher already running on them is brought to the front instead, and this
// start ends); then the application context is built on a thread of its own
// with an 8 MiB stack, and the window opens with the setup hook (managed
// state) and the command dispatcher installed, while another thread sets up
// libcurl.
#include <curl/curl.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "base/folder_claim.hpp"
#include "commands/player_folders.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/web_window.hpp"

namespace vb::shell {
const AssetTable& packaged_assets();
const AssetTable& packaged_icons();
}  // namespace vb::shell

namespace vb {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
// How long a second start waits for a launcher that holds the folders and
// does not answer (one that is closing) before it gives up.
constexpr std::chrono::seconds kClaimPatience{30};
// How long the answer to a second start waits for the main thread.
constexpr std::chrono::seconds kPresentWait{2};

struct ContextJob {
  std::optional<shell::Context> context;
  std::string error;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = shell::build_context(shell::packaged_assets(), shell::packaged_icons());
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

[[noreturn]] void stop(const std::string& line) {
  std::cerr << line << std::endl;
  std::exit(101);
}

shell::Context make_context() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int error = pthread_create(&thread, &attr, &build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_setname_np(thread, "gen-app-context");
  pthread_join(thread, nullptr);
  if (!job.context) stop("creating the generated application context failed: " + job.error);
  return std::move(*job.context);
}

// Brings the window to the front on the main thread; false when it does not
// get there in time (a main loop that has ended) or there is no window.
bool present_from_any_thread() {
  auto presented = std::make_shared<std::promise<bool>>();
  auto answer = presented->get_future();
  shell::post_to_main([presented] { presented->set_value(shell::present_window()); });
  return answer.wait_for(kPresentWait) == std::future_status::ready && answer.get();
}

}  // namespace

void run() {
  auto claim = claim_folders(commands::player_folders(), kClaimPatience);
  if (!claim) stop("vellumbrook launcher: " + claim.error());
  if (std::holds_alternative<OtherLauncher>(*claim)) return;  // the running one came to the front
  // Held until run returns: the runtime (and every settings write) has
  // stopped by then.
  const auto held = std::move(std::get<std::unique_ptr<FolderClaim>>(*claim));
  held->listen(&present_from_any_thread);

  shell::Builder builder;
  builder.setup([](shell::App& app) { app.manage(make_app_state(app)); })
      .invoke_handler([](shell::App& app, Invocation&& invocation) {
        return dispatch_command(app, app.state<AppState>(), std::move(invocation));
      });
  shell::Context context = make_context();
  // libcurl's global set-up (its TLS library's above all) costs some
  // milliseconds; it runs beside the toolkit's start rather than in the
  // setup hook, before the window. It is thread-safe and counted, so the
  // HTTP client's own call finds it done.
  std::jthread network_setup([] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (auto status = builder.run(std::move(context)); !status) {
    network_setup.join();
    stop("error while running vellumbrook launcher: " + status.error());
  }
}

}  // namespace vb
