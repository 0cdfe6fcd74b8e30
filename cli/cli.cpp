/*
 * Maps the parsed command line to one action and passes its exit status back to the entry point.
 * Arguments that do not parse end here with status 2 and a line on standard error. Help and
 * version are answered in place, while compile, probe and render go to their own functions.
 */
#include "cli.h"

#include <cstdio>
#include <iostream>

#include "arguments.h"
#include "commands.h"
#include "crovin/version.h"
#include "terminal.h"

namespace crovin::cli {

int reportFailure(const Output& output, const std::string& message, int status) {
  output.err << "crovin-render: " << message << '\n' << std::flush;
  return status;
}

int runCli(const std::vector<std::string>& args) {
  const Output output{std::cout, std::cerr};
  auto command = parseArguments(args);
  if (!command.ok()) return reportFailure(output, command.error(), kExitBadInput);
  const std::string& target = command.value().target;
  switch (command.value().kind) {
    case CommandKind::help:
      output.out << helpText(target) << std::flush;
      return kExitDone;
    case CommandKind::version:
      output.out << "crovin-render " << kVersion << '\n' << std::flush;
      return kExitDone;
    case CommandKind::compile:
      return runCompile(target, output, command.value().lossless);
    case CommandKind::probe:
      return runProbe(target, output);
    case CommandKind::render:
      return runRender(target, output, isTerminal(stdout), command.value().lossless);
  }
  // Reached only if `kind` holds a value that is not an enumerator, since each case above returns.
  return kExitFailed;
}

}  // namespace crovin::cli
