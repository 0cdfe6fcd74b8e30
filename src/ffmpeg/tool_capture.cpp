/*
 * Runs a command-line tool and collects what it writes and how it ends. toolOutput builds on
 * captureTool for callers that want just the output of a successful run, and lastLine cuts a short
 * reason out of a longer error text.
 */
#include "ffmpeg/tool_capture.h"

#include <utility>

#include "ffmpeg/tool_path.h"

namespace crovin {

Result<CapturedRun> captureTool(const std::string& name, const std::vector<std::string>& args) {
  using Outcome = Result<CapturedRun>;
  auto child = ChildProcess::start(tool_path(name), args,
                                   LaunchOptions{Stream::null, Stream::pipe, Stream::pipe});
  if (!child.ok()) {
    return Outcome::fail(name + " failed to start: " + child.error() + ". Is FFmpeg installed?");
  }
  // Read before waiting, since a child blocked on a full pipe would never exit. Both results are
  // judged only after release, so a failed read still leaves the child waited for.
  auto captured = child.value().drain();
  auto status = child.value().wait();
  child.value().release();
  if (!captured.ok()) return Outcome::fail(captured.error());
  if (!status.ok()) return Outcome::fail(status.error());
  return Outcome::ok(CapturedRun{std::move(captured.value()), std::move(status.value())});
}

Result<std::string> toolOutput(const std::string& name, const std::vector<std::string>& args) {
  auto run = captureTool(name, args);
  if (!run.ok()) return Result<std::string>::fail(run.error());
  if (!run.value().status.success) {
    return Result<std::string>::fail(name + " exited with " + run.value().status.text);
  }
  return Result<std::string>::ok(std::move(run.value().captured.output));
}

std::string lastLine(const std::string& text) {
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return {};
  // For "x", a newline, "bad file" and CR LF, end is 9 and newline is 1, so the 8 characters from
  // 2 on are returned.
  const std::size_t newline = text.rfind('\n', end);
  const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
  return text.substr(start, end - start + 1);
}

}  // namespace crovin
