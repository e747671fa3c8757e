#include "app/startup.hpp"

#include "app/settings_file.hpp"
#include "base/http/client.hpp"

namespace vb {

std::shared_ptr<AppState> make_app_state(AppHandle&) {
  auto state = std::make_shared<AppState>();
  state->settings.value = load_settings_file();
  state->http = std::make_shared<http::Client>();
  return state;
}

}  // namespace vb
