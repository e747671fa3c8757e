// The window on WebKitGTK: a GtkWindow holding one WebKitWebView that shows
// the packaged page from the "app" URI scheme, runs the bridge script in its
// top frame and passes the page's calls on. The page is kept to its origin:
// navigation elsewhere, new windows and permission requests are refused.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <memory>
#include <string_view>

#include "shell/bridge_script.hpp"
#include "shell/web_window.hpp"
#include "shell/window_drag.hpp"

namespace vb::shell {

namespace {

// The custom scheme the packaged page is served from; open registers it as secure and CORS-enabled
// for the web context.
constexpr const char* kScheme = "app";
constexpr std::string_view kOrigin = "app://localhost/";
// The name is used both as the signal detail and as the registered handler name in open, so only
// messages sent to this handler reach on_script_message.
constexpr const char* kHandlerName = "vellumbrook";

// The open window, for a second start that asks for it (main thread only).
GtkWidget* open_window = nullptr;

// A null URI counts as not packaged; the check is a plain prefix comparison with no parsing.
bool is_packaged_address(const char* uri) { return uri != nullptr && std::string_view(uri).starts_with(kOrigin); }

// Answers one page call on the main thread; holds the reply until then.
class ScriptReply final : public Reply::Sink {
 public:
  // Takes its own references to the reply and the JS context so both outlive the signal handler;
  // the page's call stays pending until resolve or reject posts the answer.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // If neither resolve nor reject ran, the references are still held and are released on the main
  // thread; after send they are null and nothing is posted.
  ~ScriptReply() override {
    if (reply_ == nullptr) return;
    post_to_main([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  // The JSON text reaches the page as a JS string value, not as a parsed object.
  void resolve(std::string json) override {
    send([json = std::move(json)](WebKitScriptMessageReply* reply, JSCContext* context) {
      JSCValue* value = jsc_value_new_string(context, json.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    });
  }

  // The text becomes the error message the page's call fails with.
  void reject(std::string text) override {
    send([text = std::move(text)](WebKitScriptMessageReply* reply, JSCContext*) {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    });
  }

 private:
  // Moves both references out with std::exchange, so the destructor finds null and does not
  // release them again; the answer and both unrefs run together on the main thread, whichever
  // thread resolved.
  template <class F>
  void send(F answer) {
    post_to_main([reply = std::exchange(reply_, nullptr), context = std::exchange(context_, nullptr),
                  answer = std::move(answer)] {
      answer(reply, context);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Owns the GtkWindow and its web view: open builds them, and the GTK destroy handler nulls window_
// and view_, which evaluate, close and facts check before touching the widgets.
class GtkWebWindow final : public WebWindow {
 public:
  // Only a reference to the context is kept, so the Context must outlive the window.
  GtkWebWindow(const Context& context, WindowOptions options, WindowCallbacks callbacks)
      : context_(context), options_(options), callbacks_(std::move(callbacks)) {}

  // window_ is null once GTK has destroyed the window, so a closed window is not destroyed twice.
  ~GtkWebWindow() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  void open();

  // With no view, done runs at once, so a caller waiting on it is still called back.
  void evaluate(const std::string& script, std::function<void()> done) override {
    if (view_ == nullptr) {
      if (done) done();
      return;
    }
    // The callback is boxed on the heap because the C callback carries only a pointer; the
    // completion handler takes ownership back in a unique_ptr and frees it after calling.
    auto* pending = new std::function<void()>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void()>> finished(static_cast<std::function<void()>*>(data));
          GError* error = nullptr;
          // The script's result and any error are discarded; done runs whether evaluation
          // succeeded or failed.
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
            g_object_unref(value);
          }
          if (error != nullptr) g_error_free(error);
          if (*finished) (*finished)();
        },
        pending);
  }

  void minimize() override { gtk_window_iconify(GTK_WINDOW(window_)); }

  void close() override {
    // The call that asked for it is answered first; the window goes after.
    g_idle_add(
        [](gpointer data) -> gboolean {
          // The idle callback receives the object pointer and checks only that the widget still
          // exists before closing it.
          auto* self = static_cast<GtkWebWindow*>(data);
          if (self->window_ != nullptr) gtk_window_close(GTK_WINDOW(self->window_));
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Only arms the drag; the WindowDrag attached to the window and view in open takes it from
  // there.
  void start_dragging() override { drag_.arm(); }

  // A window that is not resizable is left as it is. Unmaximizing is always allowed, while
  // maximizing also needs the config's maximizable.
  void toggle_maximize_internal() override {
    GtkWindow* window = GTK_WINDOW(window_);
    if (!gtk_window_get_resizable(window)) return;
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else if (context_.main_window().maximizable) {
      gtk_window_maximize(window);
    }
  }

  WindowFacts facts() override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> current_monitor() override;
  std::optional<Monitor> primary_monitor() override;
  Point cursor_position() override;

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);

  Monitor describe(GdkMonitor* monitor) const;

  const Context& context_;
  WindowOptions options_;
  WindowCallbacks callbacks_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string page_csp_;
  WindowDrag drag_;
};

void GtkWebWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const bool local = uri != nullptr && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
  // The path is copied into a std::string before g_uri_unref, because g_uri_get_path points into
  // the GUri.
  const std::string path = uri != nullptr ? g_uri_get_path(uri) : "";
  if (uri != nullptr) g_uri_unref(uri);
  std::optional<ServedAsset> served;
  if (local) served = serve_asset(*self->context_.assets, path);
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the packaged page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The asset bytes move into a heap vector owned by the GBytes, whose free function deletes the
  // vector when the last reference to the bytes is released.
  auto* body = new std::vector<unsigned char>(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); },
                                             body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const std::string_view type = content_type_for(served->path);
  // The MIME type is the content type without parameters, e.g. "text/html; charset=utf-8" gives
  // "text/html"; the full value still goes out as the Content-Type header.
  const std::string mime(type.substr(0, type.find(';')));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
  // Only HTML documents get a Content-Security-Policy header, built from the shared policy plus
  // the hashes recorded for that file.
  if (served->path.ends_with(".html")) {
    const auto hashes = csp_hashes_for(*self->context_.assets, served->path);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                content_security_policy(self->context_.csp, hashes).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The local references are released only after the request has been finished with the response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean GtkWebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // The Reply is built before any check, so each path answers the page: either by reject here or
  // through on_call later.
  Reply answer(std::make_unique<ScriptReply>(reply, jsc_value_get_context(value)));
  // Only the packaged page may call; the bridge exists only in its top frame.
  if (!is_packaged_address(webkit_web_view_get_uri(self->view_))) {
    answer.reject("Befehle werden nur von der Seite des Launchers angenommen.");
    return TRUE;
  }
  // Only a string message is passed on; any other value is rejected with a message for the page.
  if (!jsc_value_is_string(value)) {
    answer.reject("Ungültige Nachricht an den Launcher.");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message(text != nullptr ? text : "");
  g_free(text);
  // Returning TRUE tells WebKit the answer comes through the reply object, here possibly later
  // from on_call.
  self->callbacks_.on_call(std::move(message), std::move(answer));
  return TRUE;
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer) {
  // Navigation is allowed only to the packaged origin or about:blank. New-window requests are
  // ignored, and other decision types fall back to WebKit's default by returning FALSE.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitURIRequest* request = webkit_navigation_action_get_request(
          webkit_navigation_policy_decision_get_navigation_action(navigation));
      const char* uri = webkit_uri_request_get_uri(request);
      if (is_packaged_address(uri) || g_strcmp0(uri, "about:blank") == 0) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Both the start and the commit of a load report a new document, so on_new_document runs twice for
// each load.
void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
    static_cast<GtkWebWindow*>(data)->callbacks_.on_new_document();
  }
}

// Tells a WebDriver automation session the product name and package version, and hands it the
// existing view when it asks for a web view instead of letting it create one.
void GtkWebWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context_.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(self->context_.package.version.major),
                                      static_cast<guint64>(self->context_.package.version.minor),
                                      static_cast<guint64>(self->context_.package.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return static_cast<GtkWebWindow*>(d)->view_;
                   }),
                   self);
}

// The web context, content manager and settings are built before the view because the view takes
// them as construction properties; the local references are dropped right after g_object_new.
void GtkWebWindow::open() {
  const WindowConfig& config = context_.main_window();

  WebKitWebContext* web_context = webkit_web_context_new();
  // The scheme handler gets this as its data pointer, so the window must outlive the web context.
  webkit_web_context_register_uri_scheme(web_context, kScheme, &on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(&on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script(bridge_script());
  const char* allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.developer_tools);
  // Pages may not open windows from script, and swipe gestures cannot navigate back or forward.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The page is painted on the CPU into damaged regions only, never through
  // GL compositing. Measured with the whole page under Mesa's software GL,
  // compositing re-drew the whole window for every changed frame: at rest
  // it cost 3 to 20 times the CPU of painting, with twice the memory and a
  // second or more longer until the first page pixels show, and it smoothed
  // the pixel art of moving layers. The page uses no effect that needs
  // compositing (no 3D transforms, backdrop filters or WebGL).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);

  // Config colour channels run from 0 to 255, while GdkRGBA wants 0.0 to 1.0; for example, 128
  // becomes about 0.50.
  const GdkRGBA background{config.background.red / 255.0, config.background.green / 255.0,
                           config.background.blue / 255.0, config.background.alpha / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  // Returning null from create refuses every new web view.
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // Every permission request the page makes is denied.
  g_signal_connect(view_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&on_load_changed), this);
  // The view asks to be closed (a WebDriver session ending): the window goes
  // with it, which ends the program like the title bar's close button.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     static_cast<GtkWebWindow*>(data)->close();
                   }),
                   this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // Not resizable: the window takes the web view's requested size exactly.
  gtk_widget_set_size_request(GTK_WIDGET(view_), config.width, config.height);
  gtk_window_set_default_size(window, config.width, config.height);

  GtkCssProvider* css = gtk_css_provider_new();
  // The GTK window background uses the same RGB with alpha fixed at 1, so the area around the view
  // is opaque.
  const std::string rule = "window { background-color: rgba(" + std::to_string(config.background.red) + "," +
                           std::to_string(config.background.green) + "," + std::to_string(config.background.blue) +
                           ",1); }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  if (context_.default_icon) {
    const Icon& icon = *context_.default_icon;
    // g_bytes_new copies the pixels, so the pixbuf does not depend on the Icon. Rows are read as
    // packed RGBA, width * 4 bytes each; a 32-pixel-wide icon gives 128-byte rows.
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
  } else {
    // A missing icon only produces a warning; the window opens without one.
    std::cerr << "vellumbrook-launcher: warning: no window icon: " << context_.icon_warning << '\n';
  }

  // When GTK destroys the window, the pointers are cleared so later calls see a closed window, and
  // the main loop is quit, which returns from run_main_loop.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<GtkWebWindow*>(data);
                     if (open_window == self->window_) open_window = nullptr;
                     self->window_ = nullptr;
                     self->view_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  drag_.attach(window, GTK_WIDGET(view_));
  const std::string address = std::string(kOrigin) + config.address;
  webkit_web_view_load_uri(view_, address.c_str());
  if (config.visible) gtk_widget_show_all(window_);
  if (config.focused) gtk_window_present(window);
  // Registers the window for present_window, which a second start uses to bring it forward.
  open_window = window_;
}

// GDK geometry is in logical pixels, and multiplying by the integer scale gives device pixels; a
// monitor 1920 wide at scale 2 is reported as 3840.
Monitor GtkWebWindow::describe(GdkMonitor* monitor) const {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{model != nullptr ? model : "", {area.x * scale, area.y * scale},
                 {area.width * scale, area.height * scale}, static_cast<double>(scale)};
}

// Returns a default WindowFacts once the window is gone. Position and sizes are scaled like
// describe, and inner and outer size are both the GTK window size, with no decorations subtracted.
WindowFacts GtkWebWindow::facts() {
  WindowFacts f;
  if (window_ == nullptr) return f;
  GtkWindow* window = GTK_WINDOW(window_);
  const int scale = gtk_widget_get_scale_factor(window_);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  f.title = gtk_window_get_title(window) != nullptr ? gtk_window_get_title(window) : "";
  f.position = {x * scale, y * scale};
  f.inner_size = f.outer_size = {width * scale, height * scale};
  f.scale_factor = scale;
  // Without a realised GdkWindow the state is empty, so minimized, fullscreen and the stacking
  // flags all read false.
  const GdkWindowState state =
      gtk_widget_get_window(window_) != nullptr ? gdk_window_get_state(gtk_widget_get_window(window_)) : GdkWindowState{};
  f.focused = gtk_window_is_active(window);
  f.maximized = gtk_window_is_maximized(window);
  f.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  f.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  f.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  f.always_on_bottom = (state & GDK_WINDOW_STATE_BELOW) != 0;
  f.visible = gtk_widget_get_visible(window_);
  f.resizable = gtk_window_get_resizable(window);
  f.decorated = gtk_window_get_decorated(window);
  f.dark_theme = true;  // the page has a dark colour scheme whatever the desktop prefers
  return f;
}

std::vector<Monitor> GtkWebWindow::monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    out.push_back(describe(gdk_display_get_monitor(display, i)));
  }
  return out;
}

// Returns none when the window is gone or not yet realised, or when GDK finds no monitor for it.
std::optional<Monitor> GtkWebWindow::current_monitor() {
  if (window_ == nullptr || gtk_widget_get_window(window_) == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(window_));
  if (monitor == nullptr) return std::nullopt;
  return describe(monitor);
}

// Falls back to the first monitor when the display names no primary; returns none only when there
// are no monitors at all.
std::optional<Monitor> GtkWebWindow::primary_monitor() {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (monitor == nullptr && gdk_display_get_n_monitors(gdk_display_get_default()) > 0) {
    monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  }
  if (monitor == nullptr) return std::nullopt;
  return describe(monitor);
}

// The position is not multiplied by a scale factor, unlike the other results; with no pointer
// device it stays as Point is default-constructed.
Point GtkWebWindow::cursor_position() {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  Point p;
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &p.x, &p.y);
  return p;
}

}  // namespace

// Returns false instead of aborting when GTK cannot be initialised, for example with no display.
bool init_toolkit() { return gtk_init_check(nullptr, nullptr); }

// The window is opened before it is returned, so the caller gets a window that is already loading
// the page.
std::unique_ptr<WebWindow> create_window(const Context& context, WindowOptions options, WindowCallbacks callbacks) {
  auto window = std::make_unique<GtkWebWindow>(context, options, std::move(callbacks));
  window->open();
  return window;
}

// Shows, de-iconifies and raises the open window; returns false when none is open.
bool present_window() {
  if (open_window == nullptr) return false;
  GtkWindow* window = GTK_WINDOW(open_window);
  gtk_widget_show(open_window);
  gtk_window_deiconify(window);
  gtk_window_present(window);
  return true;
}

void run_main_loop() { gtk_main(); }

// A zero or negative delay posts at once; otherwise the function is boxed on the heap, run once by
// the timeout, and freed by GLib's destroy notify.
void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (delay <= std::chrono::milliseconds::zero()) return post_to_main(std::move(fn));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs fn on the default main context, directly if the calling thread already owns it and queued
// otherwise; in either case the box is deleted after its one run.
void post_to_main(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace vb::shell
