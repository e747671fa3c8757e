#include "shell/builtins.hpp"

#include <cstdint>
#include <functional>
#include <utility>

#include "app/dispatcher.hpp"
#include "base/json/write.hpp"

namespace vb::shell {

namespace {

using json::Writer;

std::string not_provided(std::string_view key) {
  std::string text(key);
  text += " is not provided by this window";
  return text;
}

// The command part of a key: "plugin:window|minimize" -> "minimize".
std::string_view command_of(std::string_view key) { return key.substr(key.find('|') + 1); }

Result<const json::Value*> member(std::string_view key, const json::Value& args, std::string_view name,
                                  bool must_be_string) {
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

Result<std::uint64_t> listener_id(std::string_view key, const json::Value& args, std::string_view name) {
  auto v = member(key, args, name, false);
  if (!v) return fail(v.error());
  if (const auto* i = (*v)->if_int64(); i != nullptr && *i >= 0) return static_cast<std::uint64_t>(*i);
  const std::string command(command_of(key));
  return fail(invalid_args_text(name, command, "invalid type: " + json::describe(**v) + ", expected u32"));
}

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

std::string monitor_json(const std::optional<Monitor>& m) {
  if (!m) return "null";
  Writer w;
  write_monitor(w, *m);
  return w.take();
}

Result<std::string> event_command(std::string_view key, const json::Value& args, BuiltinHost& host) {
  const std::string_view command = command_of(key);
  auto event = member(key, args, "event", true);
  if (!event) return fail(event.error());
  const std::string& name = *(*event)->if_string();
  if (!is_event_name(name)) {
    return fail("invalid args `event` for command `" + std::string(command) +
                "`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  if (command == "listen") {
    auto id = listener_id(key, args, "handler");
    if (!id) return fail(id.error());
    host.events().listen(name, *id);
    return json::to_json(*id);
  }
  if (command == "unlisten") {
    auto id = listener_id(key, args, "eventId");
    if (!id) return fail(id.error());
    host.events().unlisten(name, *id);
    return std::string("null");
  }
  if (command == "emit" || command == "emit_to") {
    const json::Value* payload = args.find("payload");
    host.deliver(name, payload != nullptr ? json::write(*payload) : "null");
    return std::string("null");
  }
  return fail(not_provided(key));
}

Result<std::string> window_command(std::string_view key, BuiltinHost& host) {
  const std::string_view command = command_of(key);
  WindowControl& window = host.window();
  const WindowConfig& config = host.context().main_window();
  if (command == "minimize") return window.minimize(), std::string("null");
  if (command == "close") return window.close(), std::string("null");
  if (command == "start_dragging") return window.start_dragging(), std::string("null");
  if (command == "internal_toggle_maximize") return window.toggle_maximize_internal(), std::string("null");
  if (command == "get_all_windows") return json::to_json(std::vector<std::string>{config.label});
  if (command == "available_monitors") {
    Writer w;
    w.begin_array();
    for (const auto& m : window.monitors()) write_monitor(w, m);
    w.end_array();
    return w.take();
  }
  if (command == "current_monitor" || command == "monitor_from_point") return monitor_json(window.current_monitor());
  if (command == "primary_monitor") return monitor_json(window.primary_monitor());
  if (command == "cursor_position") return point_json(window.cursor_position());

  const WindowFacts f = window.facts();
  using Read = std::pair<std::string_view, std::function<std::string()>>;
  const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  const Read reads[] = {
      {"title", [&] { return json::quote(f.title); }},
      {"inner_position", [&] { return point_json(f.position); }},
      {"outer_position", [&] { return point_json(f.position); }},
      {"inner_size", [&] { return size_json(f.inner_size); }},
      {"outer_size", [&] { return size_json(f.outer_size); }},
      {"scale_factor", [&] { return json::to_json(f.scale_factor); }},
      {"theme", [&] { return json::quote(f.dark_theme ? "dark" : "light"); }},
      {"is_focused", [&] { return flag(f.focused); }},
      {"is_maximized", [&] { return flag(f.maximized); }},
      {"is_minimized", [&] { return flag(f.minimized); }},
      {"is_fullscreen", [&] { return flag(f.fullscreen); }},
      {"is_visible", [&] { return flag(f.visible); }},
      {"is_resizable", [&] { return flag(f.resizable); }},
      {"is_decorated", [&] { return flag(f.decorated); }},
      {"is_always_on_top", [&] { return flag(f.always_on_top); }},
      {"is_always_on_bottom", [&] { return flag(f.always_on_bottom); }},
      {"is_maximizable", [&] { return flag(config.maximizable && f.resizable); }},
      {"is_minimizable", [&] { return flag(config.minimizable); }},
      {"is_closable", [&] { return flag(config.closable); }},
      {"is_enabled", [&] { return flag(true); }},
      {"is_content_protected", [&] { return flag(false); }},
  };
  for (const auto& [name, read] : reads) {
    if (name == command) return read();
  }
  return fail(not_provided(key));
}

Result<std::string> app_command(std::string_view key, BuiltinHost& host) {
  const std::string_view command = command_of(key);
  const Context& context = host.context();
  if (command == "name") return json::quote(context.package.name);
  if (command == "version") return json::quote(context.package.version.text());
  if (command == "identifier") return json::quote(context.identifier);
  if (command == "shell_version") return json::quote(context.shell_version);
  if (command == "bundle_type") return std::string("null");
  if (command == "supports_multiple_windows") return std::string("false");
  return fail(not_provided(key));
}

Result<std::string> webview_command(std::string_view key, BuiltinHost& host) {
  const std::string_view command = command_of(key);
  const std::string& label = host.context().main_window().label;
  if (command == "get_all_webviews") {
    Writer w;
    w.begin_array();
    w.begin_object();
    w.member("label", label);
    w.member("windowLabel", label);
    w.end_object();
    w.end_array();
    return w.take();
  }
  if (command == "webview_position") return point_json({0, 0});
  if (command == "webview_size") return size_json(host.window().facts().inner_size);
  return fail(not_provided(key));
}

}  // namespace

Result<std::string> run_builtin(std::string_view key, const json::Value& args, BuiltinHost& host) {
  const std::string_view area = key.substr(0, key.find('|'));
  if (area == "plugin:event") return event_command(key, args, host);
  if (area == "plugin:window") return window_command(key, host);
  if (area == "plugin:app") return app_command(key, host);
  if (area == "plugin:webview") return webview_command(key, host);
  return fail(not_provided(key));
}

}  // namespace vb::shell
