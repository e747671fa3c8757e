// A value and the mutex that guards it, for state shared between threads.
#pragma once
#include <mutex>
#include <utility>

namespace vb {

template <class T>
struct Guarded {
  std::mutex mutex;
  T value{};

  T get() {
    std::lock_guard lock(mutex);
    return value;
  }
  void set(T v) {
    std::lock_guard lock(mutex);
    value = std::move(v);
  }
};

}  // namespace vb
