/*
 * Hands the arguments on unchanged, without argv[0], the program name.
 */
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
  return crovin::cli::runCli(std::vector<std::string>(argv + 1, argv + argc));
}
