#pragma once
#include <functional>
#include <string>
#include <vector>

namespace crovin::server {

struct ProcessResult {
  int exitCode = -1;
  std::string stdoutText;  // empty when stdout went to the callback
  std::string stderrText;
  std::string launchError;  // non-empty when the program could not be started or was stopped
  bool stopped = false;     // ended early: by `onStdout` or because the service is stopping
};

// Runs a program with an argument vector (never through a shell) and waits for it.
// With `onStdout`, standard output is handed over in chunks instead of being collected; when it
// returns false the program is ended. Whatever happens (an exception from `onStdout` included),
// the child is reaped and its pipes are closed before this returns.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::function<bool(const char*, size_t)>& onStdout = {});

// Ends every running child and refuses to start new ones: the service is stopping.
void stopAllProcesses();

// The executable of a media tool: inside `toolDir` when one is set, else found on the PATH.
std::string toolPath(const std::string& toolDir, const std::string& name);

}  // namespace crovin::server
