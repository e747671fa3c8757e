#include "base/runtime.hpp"

#include <stdexcept>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

namespace vb {

namespace {

// The handle of an abortable task. The signal may only be emitted on the
// task's strand, so abort() posts there.
class StrandTask final : public TaskHandle {
 public:
  explicit StrandTask(boost::asio::strand<boost::asio::io_context::executor_type> strand) : strand_(std::move(strand)) {}

  void abort() override {
    boost::asio::post(strand_, [self = self_.lock()] {
      if (self) self->signal_.emit(boost::asio::cancellation_type::terminal);
    });
  }

  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::cancellation_signal signal_;
  std::weak_ptr<StrandTask> self_;
};

}  // namespace

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : work_(boost::asio::make_work_guard(io_)), blocking_(blocking_threads == 0 ? 2 : blocking_threads) {
  const std::size_t count = workers == 0 ? 2 : workers;
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

boost::asio::any_io_executor Runtime::executor() { return io_.get_executor(); }

void Runtime::spawn(boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(io_.get_executor(), std::move(task), [](std::exception_ptr) {
    // A failed task has nobody to report to; it ends here, not in the worker.
  });
}

std::shared_ptr<TaskHandle> Runtime::spawn_abortable(boost::asio::awaitable<void> task) {
  auto handle = std::make_shared<StrandTask>(boost::asio::make_strand(io_.get_executor()));
  handle->self_ = handle;
  // The completion handler keeps the signal alive for as long as the task
  // may still hold its slot.
  boost::asio::co_spawn(handle->strand_, std::move(task),
                        boost::asio::bind_cancellation_slot(handle->signal_.slot(), [handle](std::exception_ptr) {}));
  return handle;
}

void Runtime::stop() {
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  io_.stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  blocking_.stop();
  blocking_.join();
}

}  // namespace vb
