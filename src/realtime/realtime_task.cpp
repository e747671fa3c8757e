#include "realtime/realtime_task.hpp"

namespace vb::realtime {

// The connection itself is not built yet: start_ws_client then reports the
// disconnected state, as it does for a blank token.
std::shared_ptr<TaskHandle> spawn_realtime_task(AppHandle&, std::string, std::string) { return nullptr; }

}  // namespace vb::realtime
