#include "cli.h"

#include <cstdio>
#include <iostream>

#include "arguments.h"
#include "commands.h"
#include "crovin/version.h"
#include "terminal.h"

namespace crovin::cli {

int report_failure(const Output& output, const std::string& message, int status) {
  output.err << "crovin-render: " << message << '\n' << std::flush;
  return status;
}

int run_cli(const std::vector<std::string>& args) {
  const Output output{std::cout, std::cerr};
  auto command = parse_arguments(args);
  if (!command.ok()) return report_failure(output, command.error(), kExitBadInput);
  const std::string& target = command.value().target;
  switch (command.value().kind) {
    case CommandKind::help:
      output.out << help_text(target) << std::flush;
      return kExitDone;
    case CommandKind::version:
      output.out << "crovin-render " << kVersion << '\n' << std::flush;
      return kExitDone;
    case CommandKind::compile:
      return run_compile(target, output, command.value().lossless);
    case CommandKind::probe:
      return run_probe(target, output);
    case CommandKind::render:
      return run_render(target, output, is_terminal(stdout), command.value().lossless);
  }
  return kExitFailed;
}

}  // namespace crovin::cli
