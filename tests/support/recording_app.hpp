// An application handle for tests: records every event it is asked to emit
// (name and payload, in order) and creates a small runtime on first use.
#pragma once
#include <memory>
#include <mutex>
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

class RecordingApp : public AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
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
  std::vector<EmittedEvent> events_;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace vb::test
