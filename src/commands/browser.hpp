// Opening a link in the user's default browser.
#pragma once
#include <functional>
#include <string>

#include "base/result.hpp"

namespace vb::commands {

// Starts the desktop's opener ("xdg-open") with the link as its one argument,
// as a process of its own that the launcher neither waits for nor keeps (no
// shell in between, so the link is never interpreted). Fails with the
// system's error text when the program cannot be started.
Status open_in_browser(const std::string& link);

// Who opens links: open_in_browser unless replaced (tests install a recorder
// so that no browser starts). Returns the previous opener.
using BrowserOpener = std::function<Status(const std::string& link)>;
BrowserOpener set_browser_opener(BrowserOpener opener);
Status open_link_with_current_opener(const std::string& link);

}  // namespace vb::commands
