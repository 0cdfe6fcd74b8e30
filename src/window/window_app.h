#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/bridge.h"
#include "window/page_events.h"

namespace crovin::window {

struct WindowOptions {
  bool dev = false;                // load the page from the development server on port 1420
  bool automation = false;         // allow WebDriver and the test-only dialog answers
  std::vector<std::string> files;  // files to open at start (`crovin FILE`), as given
};

// Reads --dev and --automation, and takes every argument that is not a flag as a file to open.
WindowOptions parseWindowOptions(int argc, char** argv);

// Opens the window `main` on the embedded page (or the development server), runs `commands` for
// the page's calls one at a time on the main thread, delivers `events` to the page, hands a file
// dropped on the window to `openFile`, and returns
// once the window is closed. If the window cannot be created it prints "error while running
// Crovin: " and the reason to standard error and returns 1.
int runWindow(const WindowOptions& options, CommandRunner commands,
              const std::shared_ptr<PageEvents>& events,
              std::function<void(const std::string& path)> openFile = {});

}  // namespace crovin::window
