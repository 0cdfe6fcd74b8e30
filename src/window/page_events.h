#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/event_sink.h"
#include "window/webview.h"

namespace crovin::window {

// Carries events from any thread (render workers) to the page: each emission is queued onto the
// window's main loop and delivered to every listener of its name, in the order emitted. Events
// emitted while no window is attached are dropped.
class PageEvents final : public EventSink {
 public:
  void emit(const std::string& event, const nlohmann::json& payload) override;

  void attach(WebView* view);
  void detach();

 private:
  std::mutex mutex_;
  WebView* view_ = nullptr;
};

}  // namespace crovin::window
