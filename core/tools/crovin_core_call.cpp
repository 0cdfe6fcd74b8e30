// crovin-core-call OPERATION < ARGUMENTS.json
// Prints the core's JSON envelope for one operation, exactly as the WebAssembly module
// returns it, so the two builds can be compared byte for byte.
#include <iostream>
#include <iterator>
#include <string>

#include "crovin/json_api.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: crovin-core-call OPERATION < ARGUMENTS.json\n";
    return 2;
  }
  const std::string input((std::istreambuf_iterator<char>(std::cin)),
                          std::istreambuf_iterator<char>());
  std::cout << crovin::invokeOperation(argv[1], input);
  return 0;
}
