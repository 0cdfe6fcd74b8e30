#pragma once

#include <string>
#include <vector>

namespace crovin::cli {

// The whole program: reads the arguments after the program name, runs the command on the
// process's standard streams and returns the exit status.
int runCli(const std::vector<std::string>& args);

}  // namespace crovin::cli
