// A value and the mutex that guards it, for state shared between threads.
// The value is reached only through the calls below, each of which holds the
// lock for its own length and no longer: a caller never holds the lock
// across a request, a wait or another lock. The one place that needs several
// values at the same instant takes their locks together (`read_together`).
#pragma once
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace vb {

template <class T>
class Guarded {
 public:
  // A copy of the value, taken under the lock.
  T snapshot() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T v) {
    std::lock_guard lock(mutex_);
    value_ = std::move(v);
  }

  // Runs `f` on the value under the lock and answers what `f` answers. `f`
  // must not block or take another lock; what it returns is a copy.
  template <class F>
  std::invoke_result_t<F, T&> update(F&& f) {
    std::lock_guard lock(mutex_);
    return std::invoke(std::forward<F>(f), value_);
  }

  // Runs `f` on the values of all `guarded` at one instant: their locks are
  // taken together (deadlock-free in any order) and held while `f` runs.
  template <class F, class... U>
  friend auto read_together(F&& f, const Guarded<U>&... guarded);

 private:
  mutable std::mutex mutex_;
  T value_{};
};

template <class F, class... U>
auto read_together(F&& f, const Guarded<U>&... guarded) {
  std::scoped_lock lock(guarded.mutex_...);
  return std::invoke(std::forward<F>(f), std::as_const(guarded.value_)...);
}

}  // namespace vb
