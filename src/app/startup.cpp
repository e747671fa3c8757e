/*
 * Builds the shared state at start: settings from the file, then an HTTP client on the app
 * runtime's executor.
 */
#include "app/startup.hpp"

#include "app/settings_file.hpp"
#include "base/http/client.hpp"
#include "base/runtime.hpp"

namespace vb {

std::shared_ptr<AppState> make_app_state(AppHandle& app) {
  auto state = std::make_shared<AppState>();
  state->settings.set(load_settings_file());
  state->http = std::make_shared<http::Client>(app.runtime().executor());
  return state;
}

}  // namespace vb
