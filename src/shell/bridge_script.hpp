// The page-side bridge (bridge.js), embedded when the launcher is built.
#pragma once
#include <string_view>

namespace vb::shell {
std::string_view bridge_script();
}  // namespace vb::shell
