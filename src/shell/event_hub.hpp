// The page's event subscriptions, kept on the main thread. An event goes to
// the page only while the page has a listener for its name; events sent
// before the page subscribed, or after it was reloaded, are dropped.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace vb::shell {

// Event names: area "://" name, or plain names; letters, digits and "-/:_".
bool is_event_name(std::string_view name);

class EventHub {
 public:
  // False for a name that is no event name.
  bool listen(std::string_view event, std::uint64_t listener);
  void unlisten(std::string_view event, std::uint64_t listener);
  // A new document: its listeners start from none.
  void clear() { listeners_.clear(); }
  bool subscribed(std::string_view event) const;

 private:
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
};

}  // namespace vb::shell
