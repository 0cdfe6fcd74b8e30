#pragma once

#include <functional>
#include <memory>
#include <string>

namespace crovin::window {

struct SchemeResponse {
  int status = 200;
  std::string contentType;
  std::string body;
};

struct WebViewConfig {
  std::string title;
  int width = 0, height = 0;        // initial inner size, logical pixels
  int minWidth = 0, minHeight = 0;  // minimum inner size
  std::string appId;                // application identity, e.g. "com.crovin.desktop"
  std::string dataDir;              // per-user folder where the page's storage persists
  std::string iconPng;              // window icon as PNG bytes; empty for the platform's default

  std::string scheme;      // private scheme served by `serve`, e.g. "crovin"
  std::string startUrl;    // first page
  std::string pageOrigin;  // the only origin the view may show and accept calls from
  std::string initScript;  // injected at document start in the top frame

  bool automation = false;  // allow a WebDriver session to drive the view
  bool devtools = false;    // developer tools (development runs only)

  // All callbacks run on the main thread.
  std::function<SchemeResponse(const std::string& path)> serve;
  // A message posted by the page's script; only called while the view shows `pageOrigin`.
  std::function<void(const std::string& message)> onMessage;
  // A new document has been committed: calls of earlier documents are stale from now on.
  std::function<void()> onNewDocument;
  // The page called window.alert.
  std::function<void(const std::string& message)> onAlert;
  // A local file was dropped on the window (the web view would otherwise navigate to it).
  std::function<void(const std::string& path)> onFileDropped;
};

// The window with its web view. One per process; create, then run() until the window closes.
class WebView {
 public:
  virtual ~WebView() = default;

  // Runs the event loop until the window is closed.
  virtual void run() = 0;
  // Evaluates script in the current document. Main thread only.
  virtual void eval(const std::string& script) = 0;
  // Queues `task` to run on the main loop; safe from any thread. Tasks run in the order queued.
  virtual void post(std::function<void()> task) = 0;
  // The platform window handle, the parent of dialogs.
  virtual void* nativeWindow() = 0;
  // Moves the window with the pointer while the left button stays down (the page's header is
  // the drag area). Main thread only.
  virtual void startWindowDrag() = 0;
  // Maximises the window, or restores it when it is maximised. Main thread only.
  virtual void toggleMaximize() = 0;
};

// The per-user folder where the web view keeps the page's storage for `appId`
// ($XDG_DATA_HOME/<appId> on Linux, %LOCALAPPDATA%\<appId> on Windows).
std::string userDataDir(const std::string& appId);

// Creates the window and its web view and starts loading config.startUrl. On failure returns
// null and sets `error` to a description (a missing web view runtime is named).
std::unique_ptr<WebView> createWebView(const WebViewConfig& config, std::string& error);

}  // namespace crovin::window
