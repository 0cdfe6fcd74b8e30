#pragma once

#include <string>
#include <vector>

#include "crovin/result.h"

namespace crovin::cli {

enum class CommandKind { help, version, compile, probe, render };

// What the command line asked for. `target` is the request file ("-" for standard input) of
// compile and render, the media file of probe, and the command whose help was asked for (or
// empty for the general help).
struct CliCommand {
  CommandKind kind = CommandKind::help;
  std::string target;
  // --lossless (compile and render): lossless test codecs, so outputs can be compared frame by
  // frame and sample by sample.
  bool lossless = false;
};

// Reads the arguments after the program name. The error is one line saying what is wrong.
Result<CliCommand> parseArguments(const std::vector<std::string>& args);

// The general help, or the help of one command ("compile", "probe", "render").
std::string helpText(const std::string& command);

}  // namespace crovin::cli
