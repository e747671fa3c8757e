// Fuzz target of the JSON layer and of the typed readers of everything the
// launcher reads from outside: the game server's replies and pushed
// messages, the update manifest, the settings file and the page's settings
// argument. Each input
// goes through every reader, from text and from a parsed value; the
// sanitizers report what breaks. One property is checked: whatever parses is
// written as JSON that parses again and is written the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/settings_file.hpp"
#include "app/settings_view.hpp"
#include "base/app_handle.hpp"
#include "base/json/json.hpp"
#include "game/manifest.hpp"
#include "realtime/realtime_text.hpp"
#include "server/auth.hpp"
#include "server/client.hpp"
#include "server/coop_notification.hpp"
#include "server/coop_records.hpp"
#include "server/friend_view.hpp"
#include "server/profile.hpp"
#include "server/rpc_reply.hpp"
#include "server/security_event.hpp"

namespace {

using namespace vb;

template <class T>
void read_as(std::string_view text, const json::Value* parsed) {
  if (auto record = json::read<T>(text)) {
    if constexpr (requires(json::Writer& w) { write_json(w, *record); }) (void)json::to_json(*record);
  } else {
    (void)record.error().text();
  }
  if (parsed) (void)json::from_value<T>(*parsed);
}

// Takes the events of pushed messages and drops them.
class QuietApp final : public AppHandle {
 public:
  void emit(std::string_view, std::string payload_json) override {
    if (!json::parse(payload_json)) std::abort();  // events carry JSON
  }
  Runtime& runtime() override { std::abort(); }
};

void check_written_form(const json::Value& value) {
  for (const auto& written : {json::write(value), json::write_sorted(value), json::write_pretty(value)}) {
    auto again = json::parse(written);
    if (!again) std::abort();
    if (json::write(*again) != json::write(value) && written == json::write(value)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(text);
  const json::Value* value = parsed ? &*parsed : nullptr;
  if (value) {
    check_written_form(*value);
    (void)server::parse_coop_notification(*value);
  } else {
    (void)parsed.error().text();
  }
  read_as<server::AuthTokens>(text, value);
  read_as<server::RpcEnvelope>(text, value);
  read_as<server::RpcActionResponse>(text, value);
  read_as<server::RpcProfile>(text, value);
  read_as<server::StorageListResponse>(text, value);
  read_as<server::ActiveLobbyView>(text, value);
  read_as<server::ResolveCodeView>(text, value);
  read_as<server::JoinRequestResultView>(text, value);
  read_as<server::FriendView>(text, value);
  read_as<server::SecurityEventView>(text, value);
  (void)server::read_security_events(text);
  (void)server::read_ok_reply(text, "");
  read_as<game::RemoteManifest>(text, value);
  read_as<PersistedState>(text, value);
  read_as<LauncherConfigView>(text, value);
  QuietApp app;
  realtime::handle_realtime_text(app, text);
  return 0;
}
