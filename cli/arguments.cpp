/*
 * Turns the command line of crovin-render into a CliCommand and supplies the help texts.
 * parseArguments deals with help and version first, looks the command up in a table, then sorts
 * the remaining arguments into options and one operand. It returns either a command or a failure
 * with a usage message, and it neither opens files nor prints. A request for one command's help
 * comes back as kind help with the command's name in the operand place; helpText maps such a name
 * to its text and gives the general help for an empty one.
 */
#include "arguments.h"

namespace crovin::cli {
namespace {

// Raw string literals keep quotes and line breaks exactly as typed, so the JSON examples need no
// escapes. The text starts right after the opening parenthesis to avoid a blank first line.
constexpr const char* kGeneralHelp =
    R"(crovin-render: compile and render Crovin edit plans with FFmpeg

Usage:
  crovin-render compile REQUEST.json   print the single FFmpeg run the request compiles to
  crovin-render probe FILE             print what the editor knows of a media file
  crovin-render render REQUEST.json    render the request to its output file
  crovin-render help [COMMAND]         this help, or the help of one command
  crovin-render --version              the version

REQUEST.json is a render request; "-" reads it from standard input:
  {"inputPath": "talk.mp4", "outputPath": "out.mp4", "plan": {EditPlan},
   "render": {"preset": "youtube_16_9", "quality": "1080p", "fps": 30,
              "burnCaptions": true, "proxy": false},
   "sourceDurationSec": 20, "sourceDimensions": {"width": 1920, "height": 1080},
   "assPath": "out.ass"}
fps, burnCaptions, proxy, sourceDurationSec, sourceDimensions and assPath may be left out.

FFmpeg and FFprobe are taken from the folder named by CVORIN_FFMPEG_DIR, else from beside
this program, else from PATH.

Exit status: 0 done, 1 a tool or the render failed, 2 the command line or an input file is
unusable, 130 the render was cancelled with Ctrl-C.
)";

constexpr const char* kCompileHelp =
    R"(Usage: crovin-render compile [--lossless] REQUEST.json|-

Compiles the render request and prints the result as one line of JSON:
  {"args": [FFmpeg's arguments], "outputPath": "...", "ass": {"path": "...", "content": "..."}}
"ass" is present only when captions are burned. Nothing is probed, written or run; a request
without sourceDurationSec or sourceDimensions compiles as if the source's were unknown.
--lossless swaps the codecs for the lossless test codecs `render --lossless` uses.
)";

constexpr const char* kProbeHelp =
    R"(Usage: crovin-render probe FILE

Runs ffprobe on FILE and prints the MediaInfo record as one line of JSON:
  {"durationSec": 20, "width": 1920, "height": 1080, "fps": 29.97, "hasAudio": true,
   "videoCodec": "h264"}
)";

constexpr const char* kRenderHelp =
    R"(Usage: crovin-render render [--lossless] REQUEST.json|-

Renders the request with the render engine: each kept stretch is encoded from near its start
as a piece of its own (pieces of earlier exports are reused from the cache), the audio is
encoded once (or reused when no sample changed), then the pieces are joined. The output and the
subtitle file appear only when everything succeeded. Progress goes to standard output: a bar on
a terminal, otherwise one line per percent ("42%"); then a line "note: ..." for each change the
job made to the plan (a transition shortened to fit) and "reused R of N pieces" (with " and the
encoded audio" when it was reused). Ctrl-C cancels the render. A failed render reports
FFmpeg's exit status and its last error line. --lossless encodes with lossless test codecs
(x264 at qp 0, ALAC audio).
)";

// Pairs the word typed on the command line with its kind. The names are string literals, so a
// pointer to an entry or its name stays valid for the whole run.
struct CommandName {
  const char* name;
  CommandKind kind;
};

// A new entry also needs a branch in helpText, or its help falls back to the general text.
// parseArguments treats every kind except probe as taking a request file and accepting --lossless.
constexpr CommandName kCommands[] = {
    {"compile", CommandKind::compile},
    {"probe", CommandKind::probe},
    {"render", CommandKind::render},
};

bool isHelpFlag(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Compares whole names, case included, and returns a pointer into the static table, or nullptr for
// an unknown name.
const CommandName* findCommand(const std::string& name) {
  for (const CommandName& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

Result<CliCommand> usageError(const std::string& message) {
  return Result<CliCommand>::fail(message + " (see crovin-render --help)");
}

}  // namespace

// Expects the arguments without the program's name, since args[0] is read as the command.
Result<CliCommand> parseArguments(const std::vector<std::string>& args) {
  if (args.empty()) return usageError("missing command");
  const std::string& first = args[0];
  if (isHelpFlag(first)) return Result<CliCommand>::ok({CommandKind::help, ""});
  if (first == "--version") return Result<CliCommand>::ok({CommandKind::version, ""});
  if (first == "help") {
    // The surplus argument is reported before the command name is checked, so "help nothing extra"
    // complains about "extra".
    if (args.size() > 2) return usageError("unexpected argument \"" + args[2] + "\"");
    if (args.size() == 2 && !findCommand(args[1])) {
      return usageError("unknown command \"" + args[1] + "\"");
    }
    return Result<CliCommand>::ok({CommandKind::help, args.size() == 2 ? args[1] : ""});
  }
  const CommandName* command = findCommand(first);
  if (!command) {
    // A leading dash only changes the wording of the error. An empty first argument is reported as
    // an unknown command.
    if (!first.empty() && first[0] == '-') return usageError("unknown option \"" + first + "\"");
    return usageError("unknown command \"" + first + "\"");
  }

  // One operand. "-" is an operand (standard input); "--" ends the options, so a file whose
  // name starts with a dash can still be named.
  std::vector<std::string> operands;
  bool optionsEnded = false;
  bool lossless = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help wins at once, before the operands are counted: "render a b --help" shows the help of
    // render, not an error about "b". An unknown option that comes earlier is still reported
    // first.
    if (!optionsEnded && isHelpFlag(arg)) {
      return Result<CliCommand>::ok({CommandKind::help, command->name});
    }
    // Must be tested before the general dash check, which would reject "--" as an unknown option.
    // A second "--" counts as an operand.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--lossless" && command->kind != CommandKind::probe) {
      // For probe the condition fails, so --lossless falls through to the unknown option error.
      lossless = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      // The size test lets a single "-" pass as an operand.
      return usageError("unknown option \"" + arg + "\"");
    } else {
      // After "--" everything lands here: "render -- -clip.json" gives the operand "-clip.json".
      operands.push_back(arg);
    }
  }
  const bool wantsMedia = command->kind == CommandKind::probe;
  if (operands.empty()) {
    return usageError(std::string(command->name) + " needs " +
                      (wantsMedia ? "a media file" : "a request file (or - for standard input)"));
  }
  // Exactly one operand is left after this check, so the tests below need to look only at
  // operands[0].
  if (operands.size() > 1) return usageError("unexpected argument \"" + operands[1] + "\"");
  if (operands[0].empty()) return usageError("the file name is empty");
  if (wantsMedia && operands[0] == "-") {
    return usageError("probe needs a media file, not standard input");
  }
  return Result<CliCommand>::ok({command->kind, operands[0], lossless});
}

// An unlisted name, including the empty one from a plain "help", gets the general text.
std::string helpText(const std::string& command) {
  if (command == "compile") return kCompileHelp;
  if (command == "probe") return kProbeHelp;
  if (command == "render") return kRenderHelp;
  return kGeneralHelp;
}

}  // namespace crovin::cli
