#include "window/page_events.h"

#include "window/bridge.h"

namespace crovin::window {

void PageEvents::emit(const std::string& event, const nlohmann::json& payload) {
  std::string script = eventScript(event, payload);
  std::lock_guard<std::mutex> lock(mutex_);
  if (view_ == nullptr) return;
  WebView* view = view_;
  // The lock also keeps the view alive while the task is queued; detach() waits for it.
  view->post([view, script = std::move(script)] { view->eval(script); });
}

void PageEvents::attach(WebView* view) {
  std::lock_guard<std::mutex> lock(mutex_);
  view_ = view;
}

void PageEvents::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  view_ = nullptr;
}

}  // namespace crovin::window
