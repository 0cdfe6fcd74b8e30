#include "window/window_app.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <iostream>
#include <utility>

#include "window/assets.h"
#include "window/webview.h"

namespace crovin::window {
namespace {

constexpr const char* kAppId = "com.crovin.desktop";
constexpr const char* kScheme = "crovin";
constexpr const char* kPageOrigin = "crovin://localhost";
constexpr const char* kStartPage = "crovin://localhost/index.html";
constexpr const char* kDevOrigin = "http://localhost:1420";
constexpr const char* kDevStartPage = "http://localhost:1420/";

// Runs the page's calls strictly one after another on the main thread. A modal dialog spins a
// nested main loop, so a call can arrive while another is still running: it waits in `queue_`.
// Each call is stamped with the document it came from; calls and replies of a document that has
// since been replaced are dropped, so a late reply never settles a call of a later page load.
class CallQueue {
 public:
  CallQueue(WebView*& view, Bridge& bridge) : view_(view), bridge_(bridge) {}

  void new_document() { ++document_; }

  void receive(const std::string& message) {
    std::optional<PageCall> call = parse_page_call(message);
    if (!call) return;
    queue_.push_back({document_, std::move(*call)});
    if (running_) return;
    running_ = true;
    while (!queue_.empty()) {
      auto [document, next] = std::move(queue_.front());
      queue_.pop_front();
      if (document != document_) continue;
      CallOutcome outcome = bridge_.call(next.name, next.args);
      if (document == document_ && view_ != nullptr) view_->eval(reply_script(next, outcome));
    }
    running_ = false;
  }

 private:
  WebView*& view_;
  Bridge& bridge_;
  std::uint64_t document_ = 0;
  bool running_ = false;
  std::deque<std::pair<std::uint64_t, PageCall>> queue_;
};

}  // namespace

WindowOptions parse_window_options(int argc, char** argv) {
  WindowOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dev") == 0) options.dev = true;
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  return options;
}

int run_window(const WindowOptions& options, CommandRunner commands,
               std::shared_ptr<PageEvents> events) {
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
  Bridge bridge(std::move(commands), dialogs, automation);
  CallQueue calls(view, bridge);

  const EmbeddedTable files = embedded_files();
  const std::string origin = options.dev ? kDevOrigin : kPageOrigin;

  WebViewConfig config;
  config.title = "Crovin";
  config.width = 1280;
  config.height = 820;
  config.min_width = 940;
  config.min_height = 600;
  config.app_id = kAppId;
  config.data_dir = user_data_dir(kAppId);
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
