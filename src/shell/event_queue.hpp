// Events waiting for their delivery to the page. The window hands them over
// in batches, one script for everything that waited (see App), so a flood of
// pushes costs the page one evaluation a frame instead of one each.
//
// The queue is bounded by what the page keeps: of a state ("coop://ws-status",
// "coop://presence", "updater://progress" of one stage) only the newest
// counts, so a newer one replaces the one waiting; of the rest
// (notifications) the newest kMaxWaitingEvents wait, the oldest leave first,
// as the page's own list of notifications keeps only its newest thousand.
#pragma once
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vb::shell {

inline constexpr std::size_t kMaxWaitingEvents = 1000;

struct QueuedEvent {
  std::string name;
  std::string payload_json;  // JSON written by the launcher; empty for none

  bool operator==(const QueuedEvent&) const = default;
};

class EventQueue {
 public:
  void push(std::string name, std::string payload_json);
  // Everything waiting, oldest first; the queue is empty afterwards.
  std::vector<QueuedEvent> take();
  bool empty() const { return waiting_.empty(); }

 private:
  struct Waiting {
    QueuedEvent event;
    std::string state;  // empty for an event that is no state
  };
  std::deque<Waiting> waiting_;
  std::size_t others_ = 0;  // waiting events that are no state
};

// The script that hands a batch to the page's listeners, in order.
std::string batch_delivery_script(const std::vector<QueuedEvent>& events);

}  // namespace vb::shell
