/*
 * Implements the built-in commands the page reaches by a "plugin:AREA|COMMAND" key. kBuiltins is a
 * sorted constant table that pairs each granted key with a function or null. find_builtin
 * binary-searches it, and run_builtin calls the entry with the key, the parsed arguments and the
 * host. Actions work only through BuiltinHost: its window for facts and control, its event hub for
 * listeners, deliver for events and context for fixed configuration. Answers are JSON text from
 * json::Writer or the json helpers; argument errors are failures whose text names the argument and
 * the command.
 */
#include "shell/builtins.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "app/dispatcher.hpp"
#include "base/json/write.hpp"

namespace vb::shell {

namespace {

using json::Writer;

// Failure text for a key that is granted but has no action here.
std::string not_provided(std::string_view key) {
  std::string text(key);
  text += " is not provided by this window";
  return text;
}

// The command part of a key: "plugin:window|minimize" -> "minimize".
std::string_view command_of(std::string_view key) { return key.substr(key.find('|') + 1); }

// Looks up one argument by name. A missing key fails, as does a non-string value when
// must_be_string is set. The text names the argument and the bare command, as in "command listen
// missing required key event".
Result<const json::Value*> member(std::string_view key, const json::Value& args, std::string_view name,
                                  bool must_be_string) {
  // For a key without '|', find gives npos and npos + 1 wraps to 0, so the whole key is used as
  // the command.
  const std::string command(command_of(key));
  const json::Value* v = args.find(name);
  if (v == nullptr) {
    return fail(invalid_args_text(name, command, "command " + command + " missing required key " + std::string(name)));
  }
  if (must_be_string && !v->is_string()) {
    return fail(invalid_args_text(name, command, "invalid type: " + json::describe(*v) + ", expected a string"));
  }
  return v;
}

// Accepts only a non-negative integer, returned as unsigned. A negative number, a fraction or
// another type fails, and the text describes the value it got.
Result<std::uint64_t> listener_id(std::string_view key, const json::Value& args, std::string_view name) {
  auto v = member(key, args, name, false);
  if (!v) return fail(v.error());
  if (const auto* i = (*v)->if_int64(); i != nullptr && *i >= 0) return static_cast<std::uint64_t>(*i);
  const std::string command(command_of(key));
  return fail(invalid_args_text(name, command, "invalid type: " + json::describe(**v) + ", expected u32"));
}

// Shared by the window, web view and monitor answers: {"width":W,"height":H}.
std::string size_json(Size s) {
  Writer w;
  w.begin_object();
  w.member("width", s.width);
  w.member("height", s.height);
  w.end_object();
  return w.take();
}

std::string point_json(Point p) {
  Writer w;
  w.begin_object();
  w.member("x", p.x);
  w.member("y", p.y);
  w.end_object();
  return w.take();
}

// Position and size are inserted as raw JSON from point_json and size_json, each directly after
// its key.
void write_monitor(Writer& w, const Monitor& m) {
  w.begin_object();
  w.member("name", m.name);
  w.key("position");
  w.raw(point_json(m.position));
  w.key("size");
  w.raw(size_json(m.size));
  w.member("scaleFactor", m.scale_factor);
  w.end_object();
}

// A missing monitor answers the JSON literal null, not an error.
std::string monitor_json(const std::optional<Monitor>& m) {
  if (!m) return "null";
  Writer w;
  write_monitor(w, *m);
  return w.take();
}

using Call = BuiltinCall;

// The answer of every command that has no result value.
const std::string kNull = "null";
std::string flag(bool b) { return b ? "true" : "false"; }

// The event named in the call, checked before anything is delivered or kept.
Result<std::string> event_name(const Call& c) {
  auto event = member(c.key, c.args, "event", true);
  if (!event) return fail(event.error());
  // member was asked for a string, so if_string is non-null here.
  const std::string& name = *(*event)->if_string();
  // Rejecting the name here keeps listen, unlisten and emit from reaching the hub or the page with
  // it.
  if (!is_event_name(name)) {
    return fail("invalid args `event` for command `" + std::string(command_of(c.key)) +
                "`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  return name;
}

// Registers the page's handler id under the event and answers the same id back to the page.
Result<std::string> event_listen(const Call& c) {
  auto name = event_name(c);
  if (!name) return name;
  auto id = listener_id(c.key, c.args, "handler");
  if (!id) return fail(id.error());
  c.host.events().listen(*name, *id);
  return json::to_json(*id);
}

// Reads the id from "eventId" rather than "handler", and answers null once the hub has been told.
Result<std::string> event_unlisten(const Call& c) {
  auto name = event_name(c);
  if (!name) return name;
  auto id = listener_id(c.key, c.args, "eventId");
  if (!id) return fail(id.error());
  c.host.events().unlisten(*name, *id);
  return kNull;
}

// Serves both emit and emit_to, so only "event" and "payload" are read; no target argument is
// looked at. A missing payload is delivered as null; otherwise the parsed payload is written back
// to JSON text first.
Result<std::string> event_emit(const Call& c) {
  auto name = event_name(c);
  if (!name) return name;
  const json::Value* payload = c.args.find("payload");
  c.host.deliver(*name, payload != nullptr ? json::write(*payload) : kNull);
  return kNull;
}

// main_window reads windows.front(), so this needs at least one window in the context;
// build_context always adds one.
const WindowConfig& config(const Call& c) { return c.host.context().main_window(); }
// Every call asks the window again. is_maximizable combines the config with fresh facts, so
// resizing changes its answer.
WindowFacts facts(const Call& c) { return c.host.window().facts(); }

// One object per monitor, in the order the window lists them.
Result<std::string> monitors(const Call& c) {
  Writer w;
  w.begin_array();
  for (const auto& m : c.host.window().monitors()) write_monitor(w, m);
  w.end_array();
  return w.take();
}

// A single entry whose web view label and window label are both the main window's label.
Result<std::string> all_webviews(const Call& c) {
  const std::string& label = config(c).label;
  Writer w;
  w.begin_array();
  w.begin_object();
  w.member("label", label);
  w.member("windowLabel", label);
  w.end_object();
  w.end_array();
  return w.take();
}

// Every built-in key the page's window is granted, sorted, with what it does
// here; a null action means granted but not provided by this window. The
// grant check reads the keys of this same list.
constexpr BuiltinEntry kBuiltins[] = {
    {"plugin:app|bundle_type", [](const Call&) -> Result<std::string> { return kNull; }},
    {"plugin:app|identifier",
     [](const Call& c) -> Result<std::string> { return json::quote(c.host.context().identifier); }},
    {"plugin:app|name",
     [](const Call& c) -> Result<std::string> { return json::quote(c.host.context().package.name); }},
    {"plugin:app|register_listener", nullptr},
    {"plugin:app|remove_listener", nullptr},
    {"plugin:app|shell_version",
     [](const Call& c) -> Result<std::string> { return json::quote(c.host.context().shell_version); }},
    {"plugin:app|supports_multiple_windows", [](const Call&) -> Result<std::string> { return flag(false); }},
    {"plugin:app|version",
     [](const Call& c) -> Result<std::string> { return json::quote(c.host.context().package.version.text()); }},
    {"plugin:event|emit", event_emit},
    {"plugin:event|emit_to", event_emit},
    {"plugin:event|listen", event_listen},
    {"plugin:event|unlisten", event_unlisten},
    {"plugin:image|from_bytes", nullptr},
    {"plugin:image|from_path", nullptr},
    {"plugin:image|new", nullptr},
    {"plugin:image|rgba", nullptr},
    {"plugin:image|size", nullptr},
    {"plugin:menu|append", nullptr},
    {"plugin:menu|create_default", nullptr},
    {"plugin:menu|get", nullptr},
    {"plugin:menu|insert", nullptr},
    {"plugin:menu|is_checked", nullptr},
    {"plugin:menu|is_enabled", nullptr},
    {"plugin:menu|items", nullptr},
    {"plugin:menu|new", nullptr},
    {"plugin:menu|popup", nullptr},
    {"plugin:menu|prepend", nullptr},
    {"plugin:menu|remove", nullptr},
    {"plugin:menu|remove_at", nullptr},
    {"plugin:menu|set_accelerator", nullptr},
    {"plugin:menu|set_as_app_menu", nullptr},
    {"plugin:menu|set_as_help_menu", nullptr},
    {"plugin:menu|set_as_window_menu", nullptr},
    {"plugin:menu|set_as_windows_menu", nullptr},
    {"plugin:menu|set_checked", nullptr},
    {"plugin:menu|set_enabled", nullptr},
    {"plugin:menu|set_icon", nullptr},
    {"plugin:menu|set_text", nullptr},
    {"plugin:menu|text", nullptr},
    {"plugin:path|basename", nullptr},
    {"plugin:path|dirname", nullptr},
    {"plugin:path|extname", nullptr},
    {"plugin:path|is_absolute", nullptr},
    {"plugin:path|join", nullptr},
    {"plugin:path|normalize", nullptr},
    {"plugin:path|resolve", nullptr},
    {"plugin:path|resolve_directory", nullptr},
    {"plugin:resources|close", nullptr},
    {"plugin:tray|get_by_id", nullptr},
    {"plugin:tray|is_visible", nullptr},
    {"plugin:tray|new", nullptr},
    {"plugin:tray|remove_by_id", nullptr},
    {"plugin:tray|set_icon", nullptr},
    {"plugin:tray|set_icon_as_template", nullptr},
    {"plugin:tray|set_menu", nullptr},
    {"plugin:tray|set_show_menu_on_left_click", nullptr},
    {"plugin:tray|set_temp_dir_path", nullptr},
    {"plugin:tray|set_title", nullptr},
    {"plugin:tray|set_tooltip", nullptr},
    {"plugin:tray|set_visible", nullptr},
    {"plugin:webview|get_all_webviews", all_webviews},
    {"plugin:webview|internal_toggle_devtools", nullptr},
    {"plugin:webview|webview_position",
     [](const Call&) -> Result<std::string> {
       // Answers the origin, {"x":0,"y":0}, regardless of the window's position.
       return point_json({0, 0});
     }},
    {"plugin:webview|webview_size",
     [](const Call& c) -> Result<std::string> { return size_json(facts(c).inner_size); }},
    {"plugin:window|available_monitors", monitors},
    {"plugin:window|close", [](const Call& c) -> Result<std::string> { return c.host.window().close(), kNull; }},
    {"plugin:window|current_monitor",
     [](const Call& c) -> Result<std::string> { return monitor_json(c.host.window().current_monitor()); }},
    {"plugin:window|cursor_position",
     [](const Call& c) -> Result<std::string> { return point_json(c.host.window().cursor_position()); }},
    {"plugin:window|get_all_windows",
     [](const Call& c) -> Result<std::string> { return json::to_json(std::vector<std::string>{config(c).label}); }},
    {"plugin:window|inner_position",
     [](const Call& c) -> Result<std::string> { return point_json(facts(c).position); }},
    {"plugin:window|inner_size", [](const Call& c) -> Result<std::string> { return size_json(facts(c).inner_size); }},
    // The drag area's double click: changes nothing on a window that can't be resized.
    {"plugin:window|internal_toggle_maximize",
     [](const Call& c) -> Result<std::string> { return c.host.window().toggle_maximize_internal(), kNull; }},
    {"plugin:window|is_always_on_bottom",
     [](const Call& c) -> Result<std::string> { return flag(facts(c).always_on_bottom); }},
    {"plugin:window|is_always_on_top",
     [](const Call& c) -> Result<std::string> { return flag(facts(c).always_on_top); }},
    {"plugin:window|is_closable", [](const Call& c) -> Result<std::string> { return flag(config(c).closable); }},
    {"plugin:window|is_content_protected", [](const Call&) -> Result<std::string> { return flag(false); }},
    {"plugin:window|is_decorated", [](const Call& c) -> Result<std::string> { return flag(facts(c).decorated); }},
    {"plugin:window|is_enabled", [](const Call&) -> Result<std::string> { return flag(true); }},
    {"plugin:window|is_focused", [](const Call& c) -> Result<std::string> { return flag(facts(c).focused); }},
    {"plugin:window|is_fullscreen", [](const Call& c) -> Result<std::string> { return flag(facts(c).fullscreen); }},
    {"plugin:window|is_maximizable",
     [](const Call& c) -> Result<std::string> { return flag(config(c).maximizable && facts(c).resizable); }},
    {"plugin:window|is_maximized", [](const Call& c) -> Result<std::string> { return flag(facts(c).maximized); }},
    {"plugin:window|is_minimizable", [](const Call& c) -> Result<std::string> { return flag(config(c).minimizable); }},
    {"plugin:window|is_minimized", [](const Call& c) -> Result<std::string> { return flag(facts(c).minimized); }},
    {"plugin:window|is_resizable", [](const Call& c) -> Result<std::string> { return flag(facts(c).resizable); }},
    {"plugin:window|is_visible", [](const Call& c) -> Result<std::string> { return flag(facts(c).visible); }},
    {"plugin:window|minimize", [](const Call& c) -> Result<std::string> { return c.host.window().minimize(), kNull; }},
    {"plugin:window|monitor_from_point",
     [](const Call& c) -> Result<std::string> { return monitor_json(c.host.window().current_monitor()); }},
    {"plugin:window|outer_position",
     [](const Call& c) -> Result<std::string> { return point_json(facts(c).position); }},
    {"plugin:window|outer_size", [](const Call& c) -> Result<std::string> { return size_json(facts(c).outer_size); }},
    {"plugin:window|primary_monitor",
     [](const Call& c) -> Result<std::string> { return monitor_json(c.host.window().primary_monitor()); }},
    {"plugin:window|scale_factor",
     [](const Call& c) -> Result<std::string> { return json::to_json(facts(c).scale_factor); }},
    {"plugin:window|start_dragging",
     [](const Call& c) -> Result<std::string> { return c.host.window().start_dragging(), kNull; }},
    {"plugin:window|theme",
     [](const Call& c) -> Result<std::string> { return json::quote(facts(c).dark_theme ? "dark" : "light"); }},
    {"plugin:window|title", [](const Call& c) -> Result<std::string> { return json::quote(facts(c).title); }},
};

// Strict less-than between neighbours checks order and distinctness at once. find_builtin's binary
// search needs both, so a duplicate or misplaced key stops the build here.
constexpr bool sorted_and_distinct() {
  for (std::size_t i = 1; i < std::size(kBuiltins); ++i) {
    if (!(kBuiltins[i - 1].key < kBuiltins[i].key)) return false;
  }
  return true;
}
// Adding or removing a key means changing this count, and the count of 95 in the header's
// description, with the table.
static_assert(std::size(kBuiltins) == 95 && sorted_and_distinct(), "95 distinct built-in keys in sorted order");

}  // namespace

// The grant check reads its keys from this same span, so granting and running cannot drift apart.
std::span<const BuiltinEntry> builtin_table() { return kBuiltins; }

// lower_bound finds the first key not less than the request. The equality test turns a near miss,
// such as "plugin:window|minimiz", into null.
const BuiltinEntry* find_builtin(std::string_view key) {
  const auto* it = std::lower_bound(std::begin(kBuiltins), std::end(kBuiltins), key,
                                    [](const BuiltinEntry& e, std::string_view k) { return e.key < k; });
  return it != std::end(kBuiltins) && it->key == key ? it : nullptr;
}

// A key with no table entry fails just like a granted key whose action is null: "<key> is not
// provided by this window".
Result<std::string> run_builtin(std::string_view key, const json::Value& args, BuiltinHost& host) {
  const BuiltinEntry* entry = find_builtin(key);
  if (entry == nullptr || entry->run == nullptr) return fail(not_provided(key));
  // BuiltinCall holds references to key, args and host, valid only for the length of this call.
  return entry->run(BuiltinCall{key, args, host});
}

}  // namespace vb::shell
