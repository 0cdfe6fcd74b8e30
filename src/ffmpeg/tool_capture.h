#pragma once

#include <string>
#include <vector>

#include "crovin/result.h"
#include "platform/process.h"

namespace crovin {

// A tool run that started and ended: everything it wrote, and how it exited.
struct CapturedRun {
  CapturedOutput captured;
  ExitStatus status;
};

// Runs the FFmpeg tool `name` (as tool_path finds it) to its end, with no input and both
// outputs read at once so a tool that fills one never blocks. Fails when it cannot start
// ("<name> failed to start: <launch error>. Is FFmpeg installed?") or a read or the wait fails;
// how it exited is the caller's to judge.
Result<CapturedRun> captureTool(const std::string& name, const std::vector<std::string>& args);

// The tool's standard output when it exits successfully, else "<name> exited with <status>".
Result<std::string> toolOutput(const std::string& name, const std::vector<std::string>& args);

// The last line of a tool's error output without the blanks after it: with -v error, the reason
// it failed.
std::string lastLine(const std::string& text);

}  // namespace crovin
