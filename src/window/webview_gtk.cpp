// The window on Linux: a GTK 3 window holding one WebKitGTK 4.1 web view.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

#include "window/webview.h"

namespace crovin::window {
namespace {

// compare() clamps the length to the text, so a text shorter than the prefix is simply unequal and
// nothing throws.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The script world that holds the native message handler. Page scripts and every frame run in
// the main world, where window.webkit.messageHandlers has no "crovin"; the relay below runs in
// this world of the top frame only.
constexpr const char* kBridgeWorld = "crovin-bridge";

// Passes on the calls the top window posts to itself (see bridge.js). A message from a frame
// has that frame as its source, and one of another origin has that origin: both are dropped.
std::string relayScript(const std::string& origin) {
  // dump() yields a quoted and escaped literal, so the origin can be spliced into the script as it
  // is.
  const std::string quoted = nlohmann::json(origin).dump();
  // The handler is looked up as soon as the document starts, so it has to be registered in this
  // world before the first load. The null test is needed because typeof null is 'object' in
  // JavaScript. Only the string inside crovinCall goes on, not the whole message object.
  return "(function () {\n"
         "  if (window !== window.top || location.origin !== " +
         quoted +
         ") return;\n"
         "  var handler = window.webkit.messageHandlers.crovin;\n"
         "  window.addEventListener('message', function (event) {\n"
         "    if (event.source !== window || event.origin !== " +
         quoted +
         ") return;\n"
         "    var data = event.data;\n"
         "    if (data === null || typeof data !== 'object' || typeof data.crovinCall !== "
         "'string') return;\n"
         "    handler.postMessage(data.crovinCall);\n"
         "  });\n"
         "})();\n";
}

// Owns the window's state and hands its own address to GTK, WebKit and the idle queue as callback
// data, so it must stay at one address while they may call back. create() comes first, then run().
// Once the window is destroyed, view_ and window_ are null and the methods that need them return
// without effect.
class GtkWebView final : public WebView {
 public:
  explicit GtkWebView(WebViewConfig config) : config_(std::move(config)) {}

  // Drops the reference from create(); the pointer is still null when create() failed on the
  // display.
  ~GtkWebView() override {
    if (context_ != nullptr) g_object_unref(context_);
  }

  // Builds things in order of dependence: data manager, context, content manager, view, window.
  // Loading comes last, when the scheme, scripts and signal handlers are in place. The one failure
  // reported here is a display that cannot be opened.
  bool create(std::string& error) {
    // Unlike gtk_init, this returns FALSE instead of ending the process, so the caller can report
    // the error.
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = gdk_get_display_arg_name();
      error = std::string("cannot open display ") + (display != nullptr ? display : "(none)");
      return false;
    }
    g_set_prgname(config_.appId.c_str());
    g_set_application_name(config_.title.c_str());

    const std::string cacheDir =
        std::string(g_get_user_cache_dir()) + G_DIR_SEPARATOR_S + config_.appId;
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", config_.dataDir.c_str(),
                                        "base-cache-directory", cacheDir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager.
    g_object_unref(data);

    // Has to be registered before the load below, or WebKit could not fetch pages of this scheme.
    webkit_web_context_register_uri_scheme(context_, config_.scheme.c_str(), &GtkWebView::onScheme,
                                           this, nullptr);
    if (config_.automation) {
      // Only behind the explicit flag: a WebDriver session can run any script in the page.
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkWebView::onAutomation), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // A null allow list and block list put no URL limit on the script; it runs in the page's main
    // world, unlike the relay.
    WebKitUserScript* script =
        webkit_user_script_new(config_.initScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        relayScript(config_.pageOrigin).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_script_unref(relay);
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect(content, "script-message-received::crovin",
                     G_CALLBACK(&GtkWebView::onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content, "crovin",
                                                                         kBridgeWorld);

    // These properties can be set only at construction, hence g_object_new. The new view has a
    // floating reference, which the window takes over in gtk_container_add.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                     "is-controlled-by-automation", config_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, config_.devtools ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    // Connected before the load, so the first navigation also passes through onDecidePolicy and
    // its commit reaches onNewDocument.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebView::onDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebView::onLoadChanged), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(&GtkWebView::onScriptDialog), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkWebView::onCreate), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, "main");  // the window's label
    gtk_window_set_title(GTK_WINDOW(window_), config_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config_.width, config_.height);
    GdkGeometry limits{};
    limits.min_width = config_.minWidth;
    limits.min_height = config_.minHeight;
    // GDK_HINT_MIN_SIZE makes GTK read only the two minimum fields; the zeros in the rest of the
    // struct are ignored.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWebView::onDestroy), this);
    setIcon();

    webkit_web_view_load_uri(view_, config_.startUrl.c_str());
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return true;
  }

  void run() override {
    // Without a window no destroy signal would come to call gtk_main_quit, and the loop would not
    // end.
    if (window_ != nullptr) gtk_main();
  }

  // Does not wait for the script: with no callback given, its result and its exceptions are not
  // reported here. After the window has closed, tasks still in the queue can call this and nothing
  // happens.
  void eval(const std::string& script) override {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // One idle source serves a whole batch: three posts before the loop gets to run leave three
  // tasks in queue_ and one scheduled drain. g_idle_add may be called from any thread, and the
  // source runs on the default main loop.
  void post(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(task));
    if (!drainScheduled_) {
      drainScheduled_ = true;
      g_idle_add(&GtkWebView::drainQueue, this);
    }
  }

  // Null once the window has been destroyed.
  void* nativeWindow() override { return window_; }

  void startWindowDrag() override {
    if (window_ == nullptr) return;
    // The press that asked for the drag has already been delivered to the page, so start from
    // where the pointer is now, with the left button held.
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    // A window that has not been realized has no GdkWindow yet.
    if (gdkWindow == nullptr) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdkWindow));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Button 1 is the left one, and x and y are root window coordinates, as this call expects.
    // There is no event at hand to take a timestamp from, hence GDK_CURRENT_TIME.
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  }

  void toggleMaximize() override {
    if (window_ == nullptr) return;
    // Asks GTK rather than keeping a flag, because the window manager can change the state too.
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
      gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(window_));
    }
  }

 private:
  // The loader must be closed before its image is complete. The pixbuf belongs to the loader, and
  // the window takes its own reference before the loader is released. Data that cannot be decoded
  // leaves the default icon.
  void setIcon() {
    if (config_.iconPng.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(config_.iconPng.data()),
                                config_.iconPng.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      gtk_window_set_icon(GTK_WINDOW(window_), gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
  }

  // Only the app's own pages. An empty or blob: document would take the app's origin without
  // being the app's page; "about:srcdoc" can only ever be a frame (the page has none, but frames
  // cannot reach the bridge anyway).
  bool allowedUri(const std::string& uri) const {
    // The slash matters: the origin followed by "/a" passes, while the origin followed by "x" is a
    // different host and fails.
    const std::string& origin = config_.pageOrigin;
    if (uri == origin || startsWith(uri, origin + "/")) return true;
    return uri == "about:srcdoc";
  }

  // Runs on the main loop. The tasks are moved out under the lock but run without it, so a task
  // may call post() itself; holding the mutex would deadlock. As the flag is already reset, such a
  // post schedules a fresh drain and its task runs after the present batch.
  static gboolean drainQueue(gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(self->queueMutex_);
      tasks.swap(self->queue_);
      self->drainScheduled_ = false;
    }
    for (auto& task : tasks) task();
    return G_SOURCE_REMOVE;
  }

  // Answers a request for the private scheme. Hosts other than localhost get 404 without reaching
  // `serve`, which is called without a test and therefore must be set in the config.
  static void onScheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string origin = self->config_.scheme + "://localhost";
    SchemeResponse answer;
    if (uri == origin || startsWith(uri, origin + "/")) {
      answer = self->config_.serve(webkit_uri_scheme_request_get_path(request));
    } else {
      answer = {404, "text/plain; charset=utf-8", "not found"};
    }
    // Copies the body, so the stream does not depend on `answer`, which is gone when this function
    // returns.
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.contentType.c_str());
    // fetch() reads the type from the header list, not from set_content_type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.contentType.c_str());
    // Takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (self->view_ == nullptr) return;
    // The message does not say which document sent it: accept it only while the view shows our
    // own origin (navigation elsewhere is refused in decide-policy).
    const char* uri = webkit_web_view_get_uri(self->view_);
    // The slash keeps out an origin that merely begins with ours.
    if (uri == nullptr || !startsWith(uri, self->config_.pageOrigin + "/")) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The relay sends strings, so values of other types are dropped.
    if (!jsc_value_is_string(value)) return;
    // Returns a new string, which is copied and then freed before the callback runs.
    char* text = jsc_value_to_string(value);
    std::string message = text;
    g_free(text);
    if (self->config_.onMessage) self->config_.onMessage(message);
  }

  // TRUE means the decision has been made here; FALSE leaves it to WebKit's default, as for
  // responses. Requests for a new window are refused whatever their address.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A file dropped on the page, which did not take the drop itself, arrives as a navigation
    // to its file: URI. The view stays on its page; the app is told which file to open.
    if (uri != nullptr && startsWith(uri, "file://") && self->config_.onFileDropped) {
      // Undoes percent escapes, so "%20" becomes a space, and gives null for a URI it cannot
      // convert; the navigation is refused in that case too.
      gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
      webkit_policy_decision_ignore(decision);
      if (path != nullptr) {
        self->config_.onFileDropped(path);
        g_free(path);
      }
      return TRUE;
    }
    if (uri != nullptr && self->allowedUri(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    // At commit the new document replaces the old one. The earlier load events still belong to the
    // old page, and by the finished event the new page's scripts may already have made calls.
    if (event == WEBKIT_LOAD_COMMITTED && self->config_.onNewDocument) {
      self->config_.onNewDocument();
    }
  }

  // FALSE leaves confirm, prompt and the rest to WebKit's own dialogs, as well as alerts when no
  // onAlert is set. The message text belongs to the dialog, so onAlert must copy what it wants to
  // keep.
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT ||
        !self->config_.onAlert) {
      return FALSE;
    }
    self->config_.onAlert(webkit_script_dialog_get_message(dialog));
    return TRUE;
  }

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no new windows
  }

  // Describes the application to the WebDriver session and connects the signal by which the
  // session asks for a view to drive.
  static void onAutomation(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config_.title.c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkWebView::onAutomationView), self);
  }

  // Gives the session the existing view instead of a new one. WebKit requires a view built with
  // is-controlled-by-automation, which create() sets from the same flag that allows automation.
  static WebKitWebView* onAutomationView(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkWebView*>(data)->view_;
  }

  // The view is a child of the window and goes with it, so both pointers are cleared before
  // gtk_main_quit makes run() return.
  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    gtk_main_quit();
  }

  WebViewConfig config_;
  // An owned reference, released in the destructor; view_ and window_ below are borrowed from GTK
  // and cleared in onDestroy.
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;

  // Guards queue_ and drainScheduled_, which post() may touch from any thread.
  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;
  // True from the scheduling of a drain until drainQueue has taken the tasks, so at most one drain
  // is pending.
  bool drainScheduled_ = false;
};

}  // namespace

// Only builds the path and does not create the folder. The string from GLib is not ours to free.
std::string userDataDir(const std::string& appId) {
  return std::string(g_get_user_data_dir()) + G_DIR_SEPARATOR_S + appId;
}

// The object is made on the heap because create() registers its address with callbacks. It keeps
// its own copy of the config, so the caller's may go away.
std::unique_ptr<WebView> createWebView(const WebViewConfig& config, std::string& error) {
  auto view = std::make_unique<GtkWebView>(config);
  if (!view->create(error)) return nullptr;
  return view;
}

}  // namespace crovin::window
