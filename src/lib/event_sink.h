#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace crovin {

// Where the render job's events go (the window, the headless bridge, a test, the CLI).
// emit() may be called from any thread; implementations make it thread-safe.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
};

// Event names the render job emits.
inline constexpr const char* kRenderProgressEvent = "render-progress";
inline constexpr const char* kRenderDoneEvent = "render-done";
inline constexpr const char* kRenderErrorEvent = "render-error";
// More files wait for the page's take_opened_files (a file was dropped on the window).
inline constexpr const char* kFilesOpenedEvent = "files-opened";

}  // namespace crovin
