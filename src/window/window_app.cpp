/*
 * Assembles the window mode and runs it until the window closes. A page message goes from the web
 * view to the call queue, which runs it through the bridge and sends scripts back through the
 * view's eval(). Dialogs and window operations reach the view through one shared pointer, which is
 * null before the view exists and after its loop ends. The media server and the local service are
 * started before the view, and a failure of either is printed without stopping the window.
 */
#include "window/window_app.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

#include "ffmpeg/proxy.h"
#include "ffmpeg/render_preview.h"
#include "lib/local_service.h"
#include "platform/os.h"
#include "window/assets.h"
#include "window/call_queue.h"
#include "window/media_server.h"
#include "window/webview.h"

namespace crovin::window {
namespace {

constexpr const char* kAppId = "com.crovin.desktop";
constexpr const char* kScheme = "crovin";
constexpr const char* kPageOrigin = "crovin://localhost";
constexpr const char* kStartPage = "crovin://localhost/index.html";
constexpr const char* kDevOrigin = "http://localhost:1420";
constexpr const char* kDevStartPage = "http://localhost:1420/";
constexpr const char* kIconPath = "/brand/crovin-mark.png";  // from the embedded page, if there

}  // namespace

WindowOptions parseWindowOptions(int argc, char** argv) {
  WindowOptions options;
  for (int i = 1; i < argc; ++i) {
    // Flags may stand anywhere among the files. An unknown argument that starts with a dash
    // matches no test and is ignored.
    if (std::strcmp(argv[i], "--dev") == 0) options.dev = true;
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    if (argv[i][0] != '-') options.files.push_back(argv[i]);
  }
  return options;
}

int runWindow(const WindowOptions& options, CommandRunner commands,
              const std::shared_ptr<PageEvents>& events,
              std::function<void(const std::string& path)> openFile) {
  // The lambdas below capture this variable by reference, so they see the view once it is assigned
  // further down. Until then dialogs have no parent window, and scripts and window operations do
  // nothing.
  WebView* view = nullptr;
  const bool automation = options.automation;
  DialogBackend dialogs;
  dialogs.open = [&view](const OpenDialogOptions& o) {
    return showOpenDialog(view != nullptr ? view->nativeWindow() : nullptr, o);
  };
  dialogs.save = [&view](const SaveDialogOptions& o) {
    return showSaveDialog(view != nullptr ? view->nativeWindow() : nullptr, o);
  };
  dialogs.message = [&view, automation](const MessageDialogOptions& o) {
    void* parent = view != nullptr ? view->nativeWindow() : nullptr;
    // A driven app has nobody to close the box: show it without waiting.
    if (automation) {
      showMessageDialogDetached(parent, o);
    } else {
      showMessageDialog(parent, o);
    }
  };
  WindowBackend windowOps;
  windowOps.startDragging = [&view] {
    if (view != nullptr) view->startWindowDrag();
  };
  windowOps.toggleMaximize = [&view] {
    if (view != nullptr) view->toggleMaximize();
  };
  const EmbeddedTable files = embeddedFiles();
  // The media server, the start script and the web view's checks all get this one value; if they
  // differed, the page's own messages or requests could be refused.
  const std::string origin = options.dev ? kDevOrigin : kPageOrigin;

  auto media = std::make_shared<MediaFiles>();
  MediaServer mediaServer(media, origin);
  std::string mediaError;
  if (!mediaServer.start(mediaError)) std::cerr << "crovin: " << mediaError << std::endl;
  Bridge bridge(std::move(commands), dialogs, automation, windowOps,
                {media, mediaServer.origin(), readyProxy, isRenderedPreview});
  CallQueue calls([&bridge](const PageCall& call) { return bridge.call(call.name, call.args); },
                  [&view](const std::string& script) {
                    if (view != nullptr) view->eval(script);
                  });

  // With the settings at the local default, the editor needs its own service running: start it
  // when nothing answers, and keep it from idling out while this window is open.
  std::unique_ptr<LocalServiceKeepAlive> keepService;
  const auto backendUrl = environmentVariable("CROVIN_BACKEND_URL");
  // An unset variable counts as "1", so only the exact value "0" turns this off.
  if (environmentVariable("CROVIN_START_LOCAL_SERVICE").value_or("1") != "0" &&
      pointsAtLocalService(backendUrl.value_or(""))) {
    const LocalServiceOptions service;
    const auto started = ensureLocalService(service);
    if (!started.ok()) std::cerr << "crovin: " << started.error() << std::endl;
    // Owned by this function, so it lasts until runWindow() returns.
    keepService = std::make_unique<LocalServiceKeepAlive>(service, 60);
  }

  WebViewConfig config;
  config.title = "Crovin";
  config.width = 1280;
  config.height = 820;
  config.minWidth = 940;
  config.minHeight = 600;
  config.appId = kAppId;
  config.dataDir = userDataDir(kAppId);
  AssetResponse icon = serveAsset(files, kIconPath);
  // A page built without the icon leaves iconPng unset, which is not an error.
  if (icon.status == 200) config.iconPng = std::move(icon.body);
  config.scheme = kScheme;
  config.startUrl = options.dev ? kDevStartPage : kStartPage;
  config.pageOrigin = origin;
  config.initScript = bridgeScript(origin, settingsFromEnvironment());
  config.automation = automation;
  config.devtools = options.dev;
  config.serve = [files](const std::string& path) {
    AssetResponse asset = serveAsset(files, path);
    return SchemeResponse{asset.status, std::move(asset.contentType), std::move(asset.body)};
  };
  config.onMessage = [&calls](const std::string& message) { calls.receive(message); };
  config.onNewDocument = [&calls] { calls.newDocument(); };
  // The copied dialogs still refer to view, so an alert gets the window as its parent once there
  // is one.
  config.onAlert = [dialogs](const std::string& message) { dialogs.message({message, ""}); };
  config.onFileDropped = std::move(openFile);

  std::string error;
  // Declared after the queue, the bridge and view, so it is destroyed before them; its callbacks
  // hold references to the queue and to view.
  std::unique_ptr<WebView> created = createWebView(config, error);
  if (!created) {
    std::cerr << "error while running Crovin: " << error << std::endl;
    return 1;
  }
  view = created.get();
  if (events) events->attach(view);
  view->run();
  // Must come before the view is destroyed at the end of this function, because events was given a
  // plain pointer to it.
  if (events) events->detach();
  view = nullptr;
  return 0;
}

}  // namespace crovin::window
