#include <cstdio>
#include <cstring>

#include "lib/bridge_stdio.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bridge-stdio") == 0) return crovin::run_stdio_bridge_main();
  }
  std::fprintf(stderr,
               "crovin: this build has no window; run `crovin --bridge-stdio` for the headless "
               "bridge\n");
  return 1;
}
