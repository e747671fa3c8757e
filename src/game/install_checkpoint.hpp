// Named moments of an install at which tests stop the process (as a crash
// or a kill would) or change the disk under it. Nothing is called unless a
// test installed a hook.
#pragma once
#include <functional>

namespace vb::game {

enum class InstallPoint {
  EntryUnpacked,  // one entry of the archive is written to the staging folder
  BeforeSwap,     // the staging folder is complete; nothing of the swap is done yet
  OldMovedAside,  // the old install left the install folder's name
  NewActivated,   // the new version is the install folder; the old one is not yet removed
};

using InstallHook = std::function<void(InstallPoint)>;

// Installs `hook` for every later install and returns the previous one.
InstallHook set_install_hook(InstallHook hook);

// Calls the installed hook, if any.
void reach(InstallPoint point);

}  // namespace vb::game
