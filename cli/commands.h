#pragma once

#include <ostream>
#include <string>

namespace crovin::cli {

// Exit statuses of crovin-render.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;       // a tool or the render failed
inline constexpr int kExitBadInput = 2;     // the command line or an input file is unusable
inline constexpr int kExitCancelled = 130;  // Ctrl-C, as shells report an interrupted program

// Where a command writes: its result or progress to `out`, one line per failure to `err`.
struct Output {
  std::ostream& out;
  std::ostream& err;
};

// Writes "crovin-render: <message>" on a line of its own to `err` and returns `status`.
int reportFailure(const Output& output, const std::string& message, int status);

// compile REQUEST: prints the CompiledRender JSON (with the lossless test codecs if asked).
int runCompile(const std::string& source, const Output& output, bool lossless = false);

// probe FILE: prints the MediaInfo JSON.
int runProbe(const std::string& path, const Output& output);

// render REQUEST: renders with the engine, showing progress on `out` (a bar when
// `out_is_terminal`), then the job's notes and how many pieces were reused.
int runRender(const std::string& source, const Output& output, bool outIsTerminal,
              bool lossless = false);

}  // namespace crovin::cli
