/*
 * Runs FFmpeg to its end, passing its standard output line by line to the watcher and keeping the
 * tail of its error stream for the last line. The line callback runs on the calling thread,
 * between started and ended; if the launch fails, neither of those is called. An unsuccessful
 * FFmpeg exit is still an ok result, so callers must look at the FfmpegExit.
 */
#include "ffmpeg/ffmpeg_run.h"

#include <thread>
#include <utility>

#include "ffmpeg/progress.h"
#include "ffmpeg/tool_capture.h"
#include "ffmpeg/tool_path.h"

namespace crovin {

Result<FfmpegExit> runFfmpeg(const std::vector<std::string>& args, LaunchOptions options,
                             const FfmpegWatch& watch) {
  options.output = Stream::pipe;
  options.error = Stream::pipe;
  auto child = ChildProcess::start(tool_path("ffmpeg"), args, options);
  if (!child.ok()) {
    return Result<FfmpegExit>::fail("ffmpeg failed to start: " + child.error() +
                                    ". Is FFmpeg installed?");
  }
  ChildProcess& process = child.value();
  if (watch.started) watch.started(process.pid());

  // Read on a thread of its own, so that neither stream can fill and stall FFmpeg; only the
  // tail is kept.
  std::string errors;
  std::thread errorReader([&process, &errors] {
    char buffer[4096];
    for (;;) {
      const long got = process.readError(buffer, sizeof buffer);
      if (got <= 0) return;
      errors.append(buffer, static_cast<std::size_t>(got));
      // Cutting to 16 KB only once 64 KB is passed bounds the memory without shifting the text on
      // every read.
      if (errors.size() > 65536) errors.erase(0, errors.size() - 16384);
    }
  });
  LineSplitter splitter;
  auto onLine = [&watch](std::string_view line) {
    if (watch.line) watch.line(line);
    return true;
  };
  char buffer[8192];
  for (;;) {
    const long got = process.readOutput(buffer, sizeof buffer);
    if (got <= 0) {
      // Zero is the end of the stream, negative a read error; the splitter is finished only in the
      // first case.
      if (got == 0) splitter.finish(onLine);
      break;
    }
    splitter.feed(std::string_view(buffer, static_cast<std::size_t>(got)), onLine);
  }
  process.closeOutput();
  // Must come before errors is used below, since the reader thread appends to it until the error
  // stream ends.
  errorReader.join();
  auto status = process.wait();
  if (watch.ended) watch.ended(process.pid());
  process.release();
  if (!status.ok()) return Result<FfmpegExit>::fail(status.error());
  return Result<FfmpegExit>::ok(FfmpegExit{std::move(status.value()), lastLine(errors)});
}

}  // namespace crovin
