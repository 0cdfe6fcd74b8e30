#include "window/window_main.h"

#include <memory>

#include "lib/dispatch.h"
#include "window/window_app.h"

namespace crovin::window {

int run_window_main(int argc, char** argv) {
  auto events = std::make_shared<PageEvents>();
  AppState app(events);
  auto commands = [&app](const std::string& name, const nlohmann::json& args) {
    Result<nlohmann::json> result = dispatch_command(app, name, args);
    return result.ok() ? CallOutcome::success(result.value())
                       : CallOutcome::failure(result.error());
  };
  return run_window(parse_window_options(argc, argv), commands, events);
}

}  // namespace crovin::window
