// An application handle for tests: records every event it is asked to emit
// (name and payload, in order) and creates a small runtime on first use.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_handle.hpp"
#include "base/runtime.hpp"

namespace vb::test {

struct EmittedEvent {
  std::string name;
  std::string payload;
  bool operator==(const EmittedEvent&) const = default;
};

inline void PrintTo(const EmittedEvent& e, std::ostream* out) { *out << e.name << " " << e.payload; }

class RecordingApp : public AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), std::move(payload_json)});
    }
    emitted_.notify_all();
  }

  // Waits until the events emitted so far satisfy `done`; false when they
  // still do not after `timeout`.
  bool wait_for_events(const std::function<bool(const std::vector<EmittedEvent>&)>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return emitted_.wait_for(lock, timeout, [&] { return done(events_); });
  }

  Runtime& runtime() override {
    std::lock_guard lock(mutex_);
    if (!runtime_) runtime_ = std::make_unique<Runtime>(2, 1);
    return *runtime_;
  }

  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable emitted_;
  std::vector<EmittedEvent> events_;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace vb::test
