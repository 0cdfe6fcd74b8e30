#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "crovin/result.h"

namespace crovin::server {

// How a media tool ended.
struct ToolRun {
  bool success = false;     // exited with code 0
  std::string exitText;     // "exit code: 1", "signal: 9 (SIGKILL)"
  std::string output;       // empty when standard output went to the callback
  std::string errorOutput;  // everything the tool wrote to standard error
  bool stopped = false;     // ended early because `onOutput` asked for it
};

// Runs a tool from an argument vector (never through a shell; argv[0] is the program) with its
// standard input on the null device, and waits for it. With `onOutput`, standard output is
// handed over in chunks instead of being collected; when it returns false the tool is ended.
// Whatever happens (an exception from `onOutput` included), the tool is ended and reaped before
// this returns. The error is a complete message: the tool could not be started, or the service
// is stopping ("the service is stopping").
Result<ToolRun> runTool(const std::vector<std::string>& argv,
                        const std::function<bool(const char*, std::size_t)>& onOutput = {});

// Ends every running tool and refuses to start new ones: the service is stopping.
void stopAllTools();

}  // namespace crovin::server
