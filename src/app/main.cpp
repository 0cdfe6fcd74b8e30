#include <cstring>

#include "lib/bridge_stdio.h"
#include "window/window_main.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bridge-stdio") == 0) return crovin::run_stdio_bridge_main();
  }
  return crovin::window::run_window_main(argc, argv);
}
