/*
 * Runs one command through dispatch_command with a Reply whose sink fills a promise, then blocks
 * on its future: a resolve yields ok with the JSON, a reject yields the error text.
 */
#include "command_call.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "app/dispatcher.hpp"

namespace vb::test {

namespace {

class PromiseSink final : public Reply::Sink {
 public:
  explicit PromiseSink(std::promise<CommandAnswer>& promise) : promise_(promise) {}
  void resolve(std::string json) override { promise_.set_value({true, std::move(json)}); }
  void reject(std::string text) override { promise_.set_value({false, std::move(text)}); }

 private:
  std::promise<CommandAnswer>& promise_;
};

}  // namespace

CommandAnswer call_command(AppHandle& app, AppState& state, std::string command, json::Value args) {
  std::promise<CommandAnswer> promise;
  auto future = promise.get_future();
  Invocation invocation{std::move(command), std::move(args), Reply(std::make_unique<PromiseSink>(promise)), "main"};
  if (!dispatch_command(app, &state, std::move(invocation))) {
    ADD_FAILURE() << "no such command";
    return {};
  }
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the command did not answer within 30 s";
    // Returning here would leave the sink holding a reference to this local promise after it is
    // destroyed, while the command may still answer, so the process ends instead.
    std::abort();
  }
  return future.get();
}

}  // namespace vb::test
