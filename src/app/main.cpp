/*
 * Command-line entry point that picks one of three outcomes: print and exit, serve the stdio
 * bridge, or open the window. Options that it does not handle itself go on to runWindowMain with
 * the untouched argument list.
 */
#include <cstring>
#include <iostream>

#include "crovin/version.h"
#include "lib/bridge_stdio.h"
#include "window/window_main.h"

namespace {

constexpr const char* kUsage =
    R"(usage: crovin [--dev] [--automation] [FILE]
       crovin --bridge-stdio
       crovin --help | --version

Opens the Crovin editor window, with FILE (a video) opened in it when given.
  --dev           load the page from the development server on port 1420, with developer tools
  --automation    allow WebDriver to drive the window (tests only)
  --bridge-stdio  run the native commands without a window: one JSON request per line on
                  standard input, one answer per line on standard output
)";

}  // namespace

int main(int argc, char** argv) {
  // All arguments are scanned before any window opens, so these options work after FILE too. The
  // first match wins: "--help --version" prints only the usage.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "crovin " << crovin::kVersion << '\n';
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
    if (std::strcmp(argv[i], "--bridge-stdio") == 0) return crovin::runStdioBridgeMain();
  }
  return crovin::window::runWindowMain(argc, argv);
}
