#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crovin/result.h"
#include "platform/process.h"

namespace crovin {

// How an FFmpeg run ended: its exit status and the last line of its error output (with
// -loglevel error, the reason it failed).
struct FfmpegExit {
  ExitStatus status;
  std::string reason;
};

// What a caller sees of a run while it goes on.
struct FfmpegWatch {
  std::function<void(std::uint32_t pid)> started;   // just after the start, e.g. to register it
  std::function<void(std::string_view line)> line;  // each line of its progress output (stdout)
  // After it exited and was waited for, while its id is still its own: a late cancel must never
  // signal a process that has since been given the same id.
  std::function<void(std::uint32_t pid)> ended;
};

// Runs the FFmpeg that tool_path finds with `args` to its end on the calling thread. Fails when
// it cannot start ("ffmpeg failed to start: ... Is FFmpeg installed?") or its status cannot be
// read. `options` chooses the child's standard input and other launch settings; its output and
// error streams are always read here.
Result<FfmpegExit> runFfmpeg(const std::vector<std::string>& args, LaunchOptions options,
                             const FfmpegWatch& watch);

}  // namespace crovin
