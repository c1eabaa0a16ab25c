// Window, web view and the page's origin. The page is served under the custom scheme
// skelvane://localhost/ from the embedded table (WebKitGTK cannot intercept http, and a
// loopback HTTP server would be open to every local process). The view never leaves that
// origin: navigations elsewhere and new windows are refused.
#include "shell/shell_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "app/window_appearance.h"
#include "config/app_context.h"
#include "platform/folders.h"
#include "shell/context_menu.h"
#include "shell/dialogs.h"
#include "shell/file_drop.h"
#include "shell/page_bridge.h"
#include "shell/page_events.h"
#include "shell/page_module.h"
#include "shell/shell_script.h"
#include "startup/startup.h"
#include "terminal/sessions.h"

namespace skelvane::shell {
namespace {

// Answers a page request from the embedded table. A null address, a foreign origin and an asset
// the table lacks all leave `served` empty and end in the same not-found error, so the request is
// finished on either path.
void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<config::ServedAsset> served;
  if (is_own_origin(shell, uri)) {
    served = config::serve_page_asset(shell.config->assets, webkit_uri_scheme_request_get_path(request));
  }
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream can be read after this function returns, so the bytes move into a heap string that
  // the GBytes frees. The free function receives the last argument, the string object, not the
  // pointer to its characters.
  auto* bytes = new std::string(std::move(served->bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->media_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops this function's own references; the stream still holds the body, and the string with it,
  // until reading ends.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// TRUE tells WebKit the decision was made here, FALSE leaves it to the default. A new window is
// refused whatever its address, even one of our own origin; a navigation is refused when its
// address fails is_own_origin.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (!is_own_origin(shell, webkit_uri_request_get_uri(request))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;  // WebKit's default for our own pages and for responses
}

// Null means no new view, so a script's window.open gets no window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A new document has no listeners until its injected script says so, and it will acknowledge
// none of the output the old one was sent.
void start_new_document(Shell& shell) {
  shell.events->set_ready(false);
  // Without this, a reader held above the high-water mark would go on waiting for acknowledgements
  // that can no longer come.
  terminal::forgive_unacknowledged_output(shell.state->conn);
}

// The start event comes before the new document's script runs; resetting at a later stage could
// undo the readiness that script had already reported.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) start_new_document(*static_cast<Shell*>(data));
}

// The view outlives its web process, and loading an address starts a new one. The reset is done at
// once, ahead of the load's own start event, which repeats it.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  std::fprintf(stderr, "skelvane: the web process ended (%d); reloading the page\n",
               static_cast<int>(reason));
  auto& shell = *static_cast<Shell*>(data);
  start_new_document(shell);
  webkit_web_view_load_uri(view, shell.config->start_url(shell.config->windows.front()).c_str());
}

void on_focus(GObject*, GParamSpec*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  bool focused = gtk_window_is_active(GTK_WINDOW(shell.window));
  try {
    // The core is told before the page, so if this call throws, the page does not hear of the
    // change either.
    app::on_focus_changed(shell.state->handle, focused);
    shell.events->emit(kFocusEvent, focused ? "true" : "false");
  } catch (...) {
    // Nothing may unwind through GTK; the next focus change is told as usual.
  }
}

// Destroying the window emits its "destroy" signal, which create_main_window connects to
// gtk_main_quit, and so the main loop ends.
gboolean on_view_close(WebKitWebView*, gpointer data) {
  // window.close() and WebDriver's quit: the window goes, and with it the program.
  gtk_widget_destroy(static_cast<Shell*>(data)->window);
  return TRUE;
}

// Hands WebDriver the existing view instead of a new one; WebKit requires that it was built with
// "is-controlled-by-automation" set, as create_main_window does under automation.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell.config->package.short_name.c_str());
  webkit_application_info_set_version(info, 1, 0, 7);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &shell);
}

// Needs shell.origin and shell.events set beforehand: the page module is given the origin, and
// without a module the events object is switched to script calls.
WebKitWebContext* create_context(Shell& shell) {
  // Local storage must survive restarts: a persistent data folder under the app data folder.
  std::string data_dir = (platform::app_data_dir() / "webview").string();
  std::string cache_dir = (std::string(g_get_user_cache_dir()) + "/" + shell.config->identifier + "/webview");
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // `shell` is passed as a bare pointer with no destroy callback, so it must outlive the context.
  webkit_web_context_register_uri_scheme(context, shell.config->scheme.c_str(), serve_scheme_request, &shell,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure gives the page the standing of an https one, with the web features reserved for those;
  // CORS-enabled lets cross-origin requests address the scheme at all.
  webkit_security_manager_register_uri_scheme_as_secure(security, shell.config->scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, shell.config->scheme.c_str());
  // The module that delivers event batches into the page (see page_events.cpp).
  if (std::optional<std::filesystem::path> dir = find_page_module_dir()) {
    // Directory and start-up data must be in place before the first web process starts, hence
    // before any load. The new GVariant is floating and the context takes it over, so it is not
    // released here.
    webkit_web_context_set_web_extensions_directory(context, dir->c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(shell.origin.c_str()));
  } else {
    shell.events->deliver_by_script_call();
  }
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

WebKitUserContentManager* create_content_manager(Shell& shell) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  connect_page_bridge(shell, manager);
  std::string pattern = shell.config->scheme + "://*/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  // Injected at document start, the script runs before the page's own scripts; frames inside the
  // page do not get it. The allow list ends with a null pointer, and the last argument means no
  // block list.
  WebKitUserScript* script =
      webkit_user_script_new(kShellScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  return manager;
}

void connect_view(Shell& shell) {
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(shell.view, "create", G_CALLBACK(on_create), &shell);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
  connect_script_dialogs(shell);
  connect_file_drops(shell);
  connect_context_menu(shell);
}

}  // namespace

bool is_own_origin(const Shell& shell, const char* uri) {
  if (!uri) return false;
  std::string_view text(uri);
  return text.size() > shell.origin.size() && text.starts_with(shell.origin) &&
         text[shell.origin.size()] == '/';
}

// The configuration must hold at least one window, since front() is taken unchecked. The origin is
// filled in before create_context, which reads it.
void create_main_window(Shell& shell) {
  const config::WindowSettings& settings = shell.config->windows.front();
  shell.origin = shell.config->origin();
  shell.context = create_context(shell);
  WebKitUserContentManager* manager = create_content_manager(shell);
  // Context and automation flag can be given only at construction, so both must be settled by now.
  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context,
                                            "user-content-manager", manager, "is-controlled-by-automation",
                                            shell.automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);
  if (!shell.view) throw std::runtime_error("the web view cannot be created");
  WebKitSettings* web = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_enable_javascript(web, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(web, FALSE);
  webkit_settings_set_enable_developer_extras(web, FALSE);

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(shell.window);
  gtk_widget_set_name(shell.window, settings.label.c_str());
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.width, settings.height);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorated);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(shell.window, "notify::is-active", G_CALLBACK(on_focus), &shell);
  connect_view(shell);
  // Loading comes last, so that the handlers connected above see the first document's start and
  // policy decisions.
  webkit_web_view_load_uri(shell.view, shell.config->start_url(settings).c_str());
}

}  // namespace skelvane::shell
