#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process.h"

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

// A fresh folder removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "crovin-cli-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace crovin::cli::testing
