/*
 * Pins down what the command line accepts, the exact wording of its refusals and the shape of the
 * help texts. The first two tests run tables of argument lists through parseArguments, so a new
 * form or message needs only a new row. The third checks helpText alone, and thereby ties the
 * general help to the command names.
 */
#include "arguments.h"

#include <gtest/gtest.h>

namespace crovin::cli {
namespace {

// `args` needs at least one entry, because the failure messages print args[0]. For help, `target`
// is the command asked about.
struct Accepted {
  std::vector<std::string> args;
  CommandKind kind;
  std::string target;
};

// A help flag wins even after a file name, so "probe clip.mp4 -h" asks for probe's help. After
// "--" nothing is an option, so "--help" and "-odd name.mp4" become file names.
TEST(Arguments, AcceptsEachCommandAndHelpForm) {
  const Accepted cases[] = {
      {{"--help"}, CommandKind::help, ""},
      {{"-h"}, CommandKind::help, ""},
      {{"help"}, CommandKind::help, ""},
      {{"help", "render"}, CommandKind::help, "render"},
      {{"render", "--help"}, CommandKind::help, "render"},
      {{"probe", "clip.mp4", "-h"}, CommandKind::help, "probe"},
      {{"compile", "request.json"}, CommandKind::compile, "request.json"},
      {{"compile", "-"}, CommandKind::compile, "-"},
      {{"render", "-"}, CommandKind::render, "-"},
      {{"render", "out dir/request.json"}, CommandKind::render, "out dir/request.json"},
      {{"probe", "clip.mp4"}, CommandKind::probe, "clip.mp4"},
      {{"probe", "--", "-odd name.mp4"}, CommandKind::probe, "-odd name.mp4"},
      {{"render", "--", "--help"}, CommandKind::render, "--help"},
  };
  for (const Accepted& c : cases) {
    auto parsed = parseArguments(c.args);
    // Ends the test on a refusal, since the checks below read the value.
    ASSERT_TRUE(parsed.ok()) << c.args[0] << ": " << parsed.error();
    EXPECT_EQ(parsed.value().kind, c.kind) << c.args[0];
    EXPECT_EQ(parsed.value().target, c.target) << c.args[0];
  }
}

TEST(Arguments, RefusesWithOneLineNamingTheProblem) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "missing command"},
      {{"rendr", "x.json"}, "unknown command \"rendr\""},
      {{"--verbose"}, "unknown option \"--verbose\""},
      {{"compile"}, "compile needs a request file (or - for standard input)"},
      {{"probe"}, "probe needs a media file"},
      {{"probe", "-"}, "probe needs a media file, not standard input"},
      {{"render", "a.json", "b.json"}, "unexpected argument \"b.json\""},
      {{"render", "--fast", "a.json"}, "unknown option \"--fast\""},
      {{"compile", ""}, "the file name is empty"},
      {{"help", "nothing"}, "unknown command \"nothing\""},
  };
  for (const auto& [args, message] : cases) {
    auto parsed = parseArguments(args);
    ASSERT_FALSE(parsed.ok()) << message;
    // The rows leave out the pointer to --help that ends every refusal here, so it is appended
    // once.
    EXPECT_EQ(parsed.error(), message + " (see crovin-render --help)");
  }
}

TEST(Arguments, EveryCommandHasItsOwnHelp) {
  const std::string general = helpText("");
  for (const char* command : {"compile", "probe", "render"}) {
    EXPECT_NE(general.find(std::string("crovin-render ") + command), std::string::npos) << command;
    const std::string own = helpText(command);
    EXPECT_NE(own, general) << command;
    // rfind with position 0 can match only at the very start, so this checks that the help begins
    // with its usage line.
    EXPECT_EQ(own.rfind(std::string("Usage: crovin-render ") + command, 0), 0u) << command;
  }
}

}  // namespace
}  // namespace crovin::cli
