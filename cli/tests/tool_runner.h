#pragma once

#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/temp_files.h"

// Runs the built crovin-render as a user would and keeps what it printed.
namespace crovin::cli::testing {

struct ToolRun {
  std::string status;  // the exit status text, "exit code: 0"
  std::string out;
  std::string err;
};

inline ToolRun runProgram(const std::string& program, const std::vector<std::string>& args) {
  auto child =
      ChildProcess::start(program, args, LaunchOptions{Stream::null, Stream::pipe, Stream::pipe});
  if (!child.ok()) return {"could not start: " + child.error(), "", ""};
  auto captured = child.value().drain();
  auto status = child.value().wait();
  child.value().release();
  ToolRun run;
  run.status = status.ok() ? status.value().text : status.error();
  if (captured.ok()) {
    run.out = captured.value().output;
    run.err = captured.value().error;
  }
  return run;
}

inline ToolRun runTool(const std::vector<std::string>& args) {
  return runProgram(CROVIN_RENDER, args);
}

using crovin::testing::readFile;
using crovin::testing::TempDir;
using crovin::testing::writeFile;

}  // namespace crovin::cli::testing
