/*
 * Stores one process-wide install hook behind a mutex and calls it at each reached point.
 */
#include "game/install_checkpoint.hpp"

#include <mutex>
#include <utility>

namespace vb::game {

namespace {

std::mutex hook_mutex;
InstallHook& hook_slot() {
  static InstallHook hook;
  return hook;
}

}  // namespace

InstallHook set_install_hook(InstallHook hook) {
  std::lock_guard lock(hook_mutex);
  return std::exchange(hook_slot(), std::move(hook));
}

void reach(InstallPoint point) {
  InstallHook hook;
  {
    std::lock_guard lock(hook_mutex);
    // The hook is copied under the lock and called after it is released, so a hook may call
    // set_install_hook itself.
    hook = hook_slot();
  }
  if (hook) hook(point);
}

}  // namespace vb::game
