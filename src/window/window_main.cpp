#include "window/window_main.h"

#include <filesystem>
#include <memory>

#include "lib/dispatch.h"
#include "window/window_app.h"

namespace crovin::window {

int runWindowMain(int argc, char** argv) {
  auto events = std::make_shared<PageEvents>();
  AppState app(events);
  auto commands = [&app](const std::string& name, const nlohmann::json& args) {
    Result<nlohmann::json> result = dispatchCommand(app, name, args);
    return result.ok() ? CallOutcome::ok(result.value()) : CallOutcome::fail(result.error());
  };
  const WindowOptions options = parseWindowOptions(argc, argv);
  // `crovin FILE`: the page takes the file when it starts. A relative name is taken from the
  // folder the program was started in, which the page cannot know.
  for (const std::string& file : options.files) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(std::filesystem::u8path(file), error);
    app.openedFiles->add(error ? file : absolute.u8string());
  }
  auto openFile = [&app, events](const std::string& path) {
    app.openedFiles->add(path);
    events->emit(kFilesOpenedEvent, nullptr);
  };
  return runWindow(options, commands, events, openFile);
}

}  // namespace crovin::window
