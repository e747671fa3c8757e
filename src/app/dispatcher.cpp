/*
 * Implements the one-answer reply, the argument checks that produce the page's error texts, and
 * the lookup from command name to table entry. dispatch_command finds an entry by name and hands
 * the invocation to its run function. That function fetches each argument (page arguments through
 * fetch_page_arg) and answers once through Reply.
 */
#include "app/dispatcher.hpp"

#include <algorithm>

#include "base/runtime.hpp"
#include "base/text.hpp"

namespace vb {

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // Assigning over an unanswered reply rejects the old call first, so that page does not wait
    // forever.
    if (sink_) reject("Der Befehl wurde ohne Antwort beendet.");
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) reject("Der Befehl wurde ohne Antwort beendet.");
}

void Reply::resolve(std::string json) {
  // Moving the sink out clears sink_ before the call, so a second resolve or reject finds it empty
  // and does nothing.
  if (auto sink = std::move(sink_)) sink->resolve(std::move(json));
}

void Reply::reject(std::string text) {
  // Error texts may carry what a server or a file said; the page shows a readable start of them.
  if (auto sink = std::move(sink_)) sink->reject(text::shorten(std::move(text), kMaxErrorTextBytes));
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

namespace dispatch {

namespace detail {

bool fetch_page_arg(const Source& src, std::string_view key, Kind kind, const json::Value*& out, std::string& error) {
  const std::string& name = src.invocation.command;
  auto reason = [&](std::string_view a, std::string_view b) {
    std::string r = "command ";
    r.append(name).append(a).append(key).append(b);
    return r;
  };
  // Every page-argument kind fails on a bytes payload, OptText included.
  if (std::holds_alternative<BytesPayload>(src.invocation.args)) {
    error = invalid_args_text(key, name, reason(" expected a value for key ", " but the IPC call used a bytes payload"));
    return false;
  }
  const json::Value* v = std::get<json::Value>(src.invocation.args).find(key);
  // For OptText, an absent key and JSON null both succeed with out set to null.
  if (kind == Kind::OptText && (v == nullptr || v->is_null())) {
    out = nullptr;
    return true;
  }
  if (v == nullptr) {
    error = invalid_args_text(key, name, reason(" missing required key ", ""));
    return false;
  }
  std::string_view expected;
  switch (kind) {
    case Kind::Text:
    case Kind::OptText:
      if (!v->is_string()) expected = "a string";
      break;
    case Kind::Flag:
      if (!v->is_bool()) expected = "a boolean";
      break;
    case Kind::Record:
      // Any JSON type passes here; json::from_value then rejects a wrong shape with its own text.
      break;  // its reader gives its own reasons
  }
  if (!expected.empty()) {
    // A number given for Text<"email"> yields "invalid args `email` for command `…`: invalid type:
    // <description>, expected a string".
    std::string r = "invalid type: " + json::describe(*v) + ", expected ";
    r.append(expected);
    error = invalid_args_text(key, name, r);
    return false;
  }
  out = v;
  return true;
}

}  // namespace detail

bool State::fetch(const Source& src, std::optional<type>& out, std::string& error) {
  if (src.state == nullptr) {
    error = "state not managed for field `state` on command `" + src.invocation.command + "`";
    return false;
  }
  out.emplace(*src.state);
  return true;
}

void spawn_task(AppHandle& app, boost::asio::awaitable<void> task) { app.runtime().spawn(std::move(task)); }

const Entry* find(std::string_view name) {
  const auto entries = table();
  // The table is sorted by name length, so a binary search finds the first entry of the same
  // length. Only entries of that length are then compared; a five-letter name stops at the first
  // six-letter entry.
  auto it = std::lower_bound(entries.begin(), entries.end(), name.size(),
                             [](const Entry& e, std::size_t size) { return e.name.size() < size; });
  for (; it != entries.end() && it->name.size() == name.size(); ++it) {
    if (std::equal(name.begin(), name.end(), it->name.begin())) return &*it;
  }
  return nullptr;
}

}  // namespace dispatch

bool dispatch_command(AppHandle& app, AppState* state, Invocation&& invocation) {
  const dispatch::Entry* entry = dispatch::find(invocation.command);
  // An unknown name leaves the invocation unmoved, so the caller can still answer its reply.
  if (entry == nullptr) return false;
  entry->run(app, state, std::move(invocation));
  return true;
}

}  // namespace vb
