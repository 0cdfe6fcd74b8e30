// A message posted by the page, decoded and routed the way the window does it, with dialogs
// and commands that do nothing. Every well-formed call gets exactly one reply script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "window/bridge.h"

namespace {

using crovin::window::CallOutcome;

crovin::window::Bridge makeBridge() {
  crovin::window::DialogBackend dialogs;
  dialogs.open = [](const crovin::window::OpenDialogOptions&) {
    return std::optional<std::vector<std::string>>();
  };
  dialogs.save = [](const crovin::window::SaveDialogOptions&) {
    return std::optional<std::string>();
  };
  dialogs.message = [](const crovin::window::MessageDialogOptions&) {};
  return crovin::window::Bridge(
      [](const std::string&, const nlohmann::json& args) { return CallOutcome::ok(args); }, dialogs,
      /*automation=*/true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string message(reinterpret_cast<const char*>(data), size);
  const std::optional<crovin::window::PageCall> call = crovin::window::parsePageCall(message);
  if (!call) return 0;
  static crovin::window::Bridge bridge = makeBridge();
  const CallOutcome outcome = bridge.call(call->name, call->args);
  if (crovin::window::replyScript(*call, outcome).empty()) std::abort();
  return 0;
}
