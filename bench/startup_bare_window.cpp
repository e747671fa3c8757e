// The yardstick of the window benchmarks: the plainest WebKitGTK window that
// shows the same page (files read from web/dist on request, no packing, no
// bridge, no state, WebKit's default settings but the acceleration policy)
// in a window framed like the launcher's: 1280 x 760, undecorated, centred,
// the same background colour. Started by bench/window_bench.js.
//
//   VB_BARE_PAGE_DIR=<web/dist> [VB_BARE_PAGE_QUERY=login&running]
//       [VB_BARE_USER_SCRIPT=<file.js>] [VB_BARE_ACCELERATION=never|always]
//       [VB_BARE_AUTOMATION=1] startup_bare_window
//
// VB_BARE_USER_SCRIPT names a script run in the page's top frame before
// the page's own (a benchmark's stand-in for the launcher's bridge, whose
// answers the benchmark sets).
// VB_BARE_PAGE_QUERY is the page address's query: the page's stand-in for
// the native side then plays that state (signed in, the game running), so
// the bare window can show what the launcher shows with a saved login.
// The acceleration policy defaults to the launcher's (never); "always" is
// WebKit's own default. With VB_BARE_AUTOMATION=1 it is controlled by
// WebKitWebDriver.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace {

const char* page_dir() {
  const char* dir = std::getenv("VB_BARE_PAGE_DIR");
  return dir != nullptr ? dir : ".";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* file = g_build_filename(page_dir(), path.c_str(), nullptr);
  gchar* bytes = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file, &bytes, &size, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  g_free(file);
  const char* type = g_str_has_suffix(path.c_str(), ".js")      ? "text/javascript"
                     : g_str_has_suffix(path.c_str(), ".css")   ? "text/css"
                     : g_str_has_suffix(path.c_str(), ".html")  ? "text/html"
                     : g_str_has_suffix(path.c_str(), ".png")   ? "image/png"
                     : g_str_has_suffix(path.c_str(), ".woff2") ? "font/woff2"
                     : g_str_has_suffix(path.c_str(), ".woff")  ? "font/woff"
                                                                 : "application/octet-stream";
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type);
  g_object_unref(stream);
}

WebKitWebView* view = nullptr;

bool automation() {
  const char* value = std::getenv("VB_BARE_AUTOMATION");
  return value != nullptr && std::string(value) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", &serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_web_context_set_automation_allowed(context, automation());
  g_signal_connect(context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* s, gpointer) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, "Bare Window");
                     webkit_automation_session_set_application_info(s, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(s, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer) { return view; }), nullptr);
                   }),
                   nullptr);
  WebKitSettings* settings = webkit_settings_new();
  const char* acceleration = std::getenv("VB_BARE_ACCELERATION");
  webkit_settings_set_hardware_acceleration_policy(settings, acceleration != nullptr && std::string(acceleration) == "always"
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (const char* script_file = std::getenv("VB_BARE_USER_SCRIPT"); script_file != nullptr) {
    gchar* source = nullptr;
    if (g_file_get_contents(script_file, &source, nullptr, nullptr)) {
      WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
      g_free(source);
    }
  }
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                      "user-content-manager", content, "is-controlled-by-automation", automation(),
                                      nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  const GdkRGBA background{10 / 255.0, 7 / 255.0, 18 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(GTK_WIDGET(view), 1280, 760);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: rgb(10,7,18); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const char* query = std::getenv("VB_BARE_PAGE_QUERY");
  const std::string address =
      std::string("app://localhost/index.html") + (query != nullptr && *query != '\0' ? std::string("?") + query : "");
  webkit_web_view_load_uri(view, address.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
