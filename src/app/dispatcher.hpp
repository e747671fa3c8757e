// The command dispatcher: maps the page's command names to their handlers,
// fetches each handler's arguments from the call by key, runs the handler
// (inline on the calling thread, or as a task of the runtime) and answers the
// call once with the result as JSON or with the error text.
//
// Handler conventions (bind them in src/commands/command_table.cpp, one line per
// command):
//   inline: Result<T> f(AppHandle&, AppState&, args...)
//   task:   boost::asio::awaitable<Result<T>> f(AppHandle&, AppState&, args...)
// A handler takes only the shell arguments it needs (`App`, `State`, in that
// order), then the page arguments in table order:
//   Text<"key">     -> std::string (a JSON string; required)
//   OptText<"key">  -> std::optional<std::string> (absent or null: none)
//   Flag<"key">     -> bool (JSON true or false; required)
//   Record<"key", T> -> T, a record read through its json_record description
//                       (json::from_value): the reader's text is the reason
// T is answered through write_json(json::Writer&, const T&); Status answers
// null. AppState lives for the whole run, so a task may keep references.
#pragma once
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.hpp"
#include "base/app_handle.hpp"
#include "base/json/json.hpp"
#include "base/json/read.hpp"
#include "base/result.hpp"

namespace vb {

// Where one call's answer goes. Exactly one answer is sent: the first
// resolve/reject counts, later ones are ignored, and a reply dropped without
// an answer rejects the call so the page never waits forever. An error text
// longer than kMaxErrorTextBytes reaches the page shortened (text::shorten).
inline constexpr std::size_t kMaxErrorTextBytes = 2000;

class Reply {
 public:
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void resolve(std::string json) = 0;
    virtual void reject(std::string text) = 0;
  };

  Reply() = default;
  explicit Reply(std::unique_ptr<Sink> sink) : sink_(std::move(sink)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& other) noexcept;
  ~Reply();

  void resolve(std::string json);
  void reject(std::string text);
  bool answered() const { return sink_ == nullptr; }

 private:
  std::unique_ptr<Sink> sink_;
};

// The page sent raw bytes instead of an argument object.
struct BytesPayload {
  std::vector<unsigned char> bytes;
};

struct Invocation {
  std::string command;
  std::variant<json::Value, BytesPayload> args;  // the argument object
  Reply reply;
  std::string window = "main";
};

// Handles one call. False (and the invocation left untouched) for a name that
// is no command; the shell then answers "Command {} not found". `state` is
// null only when no state was registered.
bool dispatch_command(AppHandle& app, AppState* state, Invocation&& invocation);

// The texts of a call with a bad argument.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

namespace dispatch {

// A command key as a template argument: Text<"email">.
template <std::size_t N>
struct Key {
  char text[N]{};
  constexpr Key(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

struct Source {
  AppHandle& app;
  AppState* state;
  const Invocation& invocation;
};

namespace detail {
// The member `key` of the call's argument object; sets `error` and answers
// false when it cannot be read as a `kind`.
enum class Kind { Text, OptText, Flag, Record };
bool fetch_page_arg(const Source& src, std::string_view key, Kind kind, const json::Value*& out, std::string& error);
}  // namespace detail

struct App {
  using type = std::reference_wrapper<AppHandle>;
  static bool fetch(const Source& src, std::optional<type>& out, std::string&) {
    out.emplace(src.app);
    return true;
  }
};

struct State {
  using type = std::reference_wrapper<AppState>;
  static bool fetch(const Source& src, std::optional<type>& out, std::string& error);
};

template <Key K>
struct Text {
  using type = std::string;
  static bool fetch(const Source& src, std::optional<type>& out, std::string& error) {
    const json::Value* v = nullptr;
    if (!detail::fetch_page_arg(src, K.view(), detail::Kind::Text, v, error)) return false;
    out.emplace(*v->if_string());
    return true;
  }
};

template <Key K>
struct OptText {
  using type = std::optional<std::string>;
  static bool fetch(const Source& src, std::optional<type>& out, std::string& error) {
    const json::Value* v = nullptr;
    if (!detail::fetch_page_arg(src, K.view(), detail::Kind::OptText, v, error)) return false;
    out.emplace(v != nullptr ? std::optional<std::string>(*v->if_string()) : std::nullopt);
    return true;
  }
};

template <Key K>
struct Flag {
  using type = bool;
  static bool fetch(const Source& src, std::optional<type>& out, std::string& error) {
    const json::Value* v = nullptr;
    if (!detail::fetch_page_arg(src, K.view(), detail::Kind::Flag, v, error)) return false;
    out.emplace(*v->if_bool());
    return true;
  }
};

template <Key K, class T>
struct Record {
  using type = T;
  static bool fetch(const Source& src, std::optional<type>& out, std::string& error) {
    const json::Value* v = nullptr;
    if (!detail::fetch_page_arg(src, K.view(), detail::Kind::Record, v, error)) return false;
    auto record = json::from_value<T>(*v);
    if (!record) {
      error = invalid_args_text(K.view(), src.invocation.command, record.error());
      return false;
    }
    out.emplace(std::move(*record));
    return true;
  }
};

template <class... Kinds, std::size_t... I>
Result<std::tuple<typename Kinds::type...>> fetch_all(const Source& src, std::index_sequence<I...>) {
  std::tuple<std::optional<typename Kinds::type>...> slots;
  std::string error;
  const bool ok = (true && ... && Kinds::fetch(src, std::get<I>(slots), error));
  if (!ok) return fail(std::move(error));
  return std::tuple<typename Kinds::type...>(std::move(*std::get<I>(slots))...);
}

template <class... Kinds>
Result<std::tuple<typename Kinds::type...>> fetch_all(const Source& src) {
  return fetch_all<Kinds...>(src, std::index_sequence_for<Kinds...>{});
}

// Sends a handler's result: the value through write_json, Status as null.
template <class T>
void answer(Reply& reply, Result<T>&& result) {
  if (!result) return reply.reject(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    reply.resolve("null");
  } else {
    reply.resolve(json::to_json(*result));
  }
}

enum class Runs { Inline, Task };

struct Entry {
  std::string_view name;
  Runs runs;
  void (*run)(AppHandle& app, AppState* state, Invocation&& invocation);
};

template <auto F, class... Kinds>
void run_inline(AppHandle& app, AppState* state, Invocation&& invocation) {
  Reply reply = std::move(invocation.reply);
  try {
    auto args = fetch_all<Kinds...>(Source{app, state, invocation});
    if (!args) return reply.reject(std::move(args.error()));
    answer(reply, std::apply(F, std::move(*args)));
  } catch (...) {
    reply.reject(internal_error_text(std::current_exception()));
  }
}

template <auto F, class... Kinds>
boost::asio::awaitable<void> task_body(AppHandle& app, AppState* state, Invocation invocation) {
  Reply reply = std::move(invocation.reply);
  try {
    auto args = fetch_all<Kinds...>(Source{app, state, invocation});
    if (!args) {
      reply.reject(std::move(args.error()));
      co_return;
    }
    auto result = co_await std::apply(F, std::move(*args));
    answer(reply, std::move(result));
  } catch (...) {
    reply.reject(internal_error_text(std::current_exception()));
  }
}

void spawn_task(AppHandle& app, boost::asio::awaitable<void> task);

template <auto F, class... Kinds>
void run_task(AppHandle& app, AppState* state, Invocation&& invocation) {
  spawn_task(app, task_body<F, Kinds...>(app, state, std::move(invocation)));
}

template <Key Name, auto F, class... Kinds>
constexpr Entry inline_command() {
  return Entry{Name.view(), Runs::Inline, &run_inline<F, Kinds...>};
}
template <Key Name, auto F, class... Kinds>
constexpr Entry task_command() {
  return Entry{Name.view(), Runs::Task, &run_task<F, Kinds...>};
}

// The command table (command_table.cpp), sorted by name length.
std::span<const Entry> table();

// The entry of exactly this name, or null; allocates nothing.
const Entry* find(std::string_view name);

}  // namespace dispatch

}  // namespace vb
