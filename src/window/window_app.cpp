#include "window/window_app.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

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

WindowOptions parse_window_options(int argc, char** argv) {
  WindowOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dev") == 0) options.dev = true;
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    if (argv[i][0] != '-') options.files.push_back(argv[i]);
  }
  return options;
}

int run_window(const WindowOptions& options, CommandRunner commands,
               std::shared_ptr<PageEvents> events,
               std::function<void(const std::string& path)> openFile) {
  WebView* view = nullptr;
  const bool automation = options.automation;
  DialogBackend dialogs;
  dialogs.open = [&view](const OpenDialogOptions& o) {
    return show_open_dialog(view != nullptr ? view->native_window() : nullptr, o);
  };
  dialogs.save = [&view](const SaveDialogOptions& o) {
    return show_save_dialog(view != nullptr ? view->native_window() : nullptr, o);
  };
  dialogs.message = [&view, automation](const MessageDialogOptions& o) {
    void* parent = view != nullptr ? view->native_window() : nullptr;
    // A driven app has nobody to close the box: show it without waiting.
    if (automation) {
      show_message_dialog_detached(parent, o);
    } else {
      show_message_dialog(parent, o);
    }
  };
  WindowBackend window_ops;
  window_ops.start_dragging = [&view] {
    if (view != nullptr) view->start_window_drag();
  };
  window_ops.toggle_maximize = [&view] {
    if (view != nullptr) view->toggle_maximize();
  };
  const EmbeddedTable files = embedded_files();
  const std::string origin = options.dev ? kDevOrigin : kPageOrigin;

  auto media = std::make_shared<MediaFiles>();
  MediaServer media_server(media, origin);
  std::string media_error;
  if (!media_server.start(media_error)) std::cerr << "crovin: " << media_error << std::endl;
  Bridge bridge(std::move(commands), dialogs, automation, window_ops,
                {media, media_server.origin()});
  CallQueue calls([&bridge](const PageCall& call) { return bridge.call(call.name, call.args); },
                  [&view](const std::string& script) {
                    if (view != nullptr) view->eval(script);
                  });

  // With the settings at the local default, the editor needs its own service running: start it
  // when nothing answers, and keep it from idling out while this window is open.
  std::unique_ptr<LocalServiceKeepAlive> keepService;
  const auto backendUrl = environment_variable("CROVIN_BACKEND_URL");
  if (environment_variable("CROVIN_START_LOCAL_SERVICE").value_or("1") != "0" &&
      pointsAtLocalService(backendUrl.value_or(""))) {
    const LocalServiceOptions service;
    const auto started = ensureLocalService(service);
    if (!started.ok()) std::cerr << "crovin: " << started.error() << std::endl;
    keepService = std::make_unique<LocalServiceKeepAlive>(service, 60);
  }

  WebViewConfig config;
  config.title = "Crovin";
  config.width = 1280;
  config.height = 820;
  config.min_width = 940;
  config.min_height = 600;
  config.app_id = kAppId;
  config.data_dir = user_data_dir(kAppId);
  AssetResponse icon = serve_asset(files, kIconPath);
  if (icon.status == 200) config.icon_png = std::move(icon.body);
  config.scheme = kScheme;
  config.start_url = options.dev ? kDevStartPage : kStartPage;
  config.page_origin = origin;
  config.init_script = bridge_script(origin, settings_from_environment());
  config.automation = automation;
  config.devtools = options.dev;
  config.serve = [files](const std::string& path) {
    AssetResponse asset = serve_asset(files, path);
    return SchemeResponse{asset.status, std::move(asset.content_type), std::move(asset.body)};
  };
  config.on_message = [&calls](const std::string& message) { calls.receive(message); };
  config.on_new_document = [&calls] { calls.new_document(); };
  config.on_alert = [dialogs](const std::string& message) { dialogs.message({message, ""}); };
  config.onFileDropped = std::move(openFile);

  std::string error;
  std::unique_ptr<WebView> created = create_web_view(config, error);
  if (!created) {
    std::cerr << "error while running Crovin: " << error << std::endl;
    return 1;
  }
  view = created.get();
  if (events) events->attach(view);
  view->run();
  if (events) events->detach();
  view = nullptr;
  return 0;
}

}  // namespace crovin::window
