// The handle of a task of the runtime that can be aborted
// (Runtime::spawn_abortable).
#pragma once

namespace vb {

// A running long-lived task (the realtime connection, say) that can be aborted.
class TaskHandle {
 public:
  virtual ~TaskHandle() = default;
  // Asks the task to stop; returns at once without waiting for it.
  virtual void abort() = 0;
};

}  // namespace vb
