#pragma once
#include <functional>
#include <string>
#include <vector>

namespace crovin::server {

struct ProcessResult {
  int exitCode = -1;
  std::string stdoutText;  // empty when stdout went to the callback
  std::string stderrText;
  std::string launchError;  // non-empty when the program could not be started
};

// Runs a program with an argument vector (never through a shell) and waits for it.
// With `onStdout`, standard output is handed over in chunks instead of being collected.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::function<void(const char*, size_t)>& onStdout = {});

// The executable of a media tool: inside `toolDir` when one is set, else found on the PATH.
std::string toolPath(const std::string& toolDir, const std::string& name);

}  // namespace crovin::server
