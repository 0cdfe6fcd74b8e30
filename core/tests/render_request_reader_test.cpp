/*
 * Checks that two ways of reading a render request from JSON text cannot be told apart by their
 * results. Each text goes through both readers, and whatever request comes out is compiled and
 * turned back into text, so one string comparison covers accepted and rejected input alike. The
 * first test uses hand-picked texts, the second random edits of the golden example. Neither states
 * an expected result, so a behaviour shared by both readers passes whatever it is.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "crovin/json.h"
#include "crovin/render_command.h"

namespace crovin {
namespace {

// The request read through a JSON tree, compiled: the reference for the direct reader.
std::string compiledThroughTree(const std::string& text) {
  // The first stage that fails ends the run, and its message becomes the result. Error wording is
  // therefore part of what is compared.
  Result<Json> json = parseJsonText(text);
  if (!json.ok()) return "error: " + json.error();
  Result<RenderRequest> request = renderRequestFromJson(json.value());
  if (!request.ok()) return "error: " + request.error();
  Result<CompiledRender> compiled = compileRender(request.value());
  return compiled.ok() ? toJsonText(compiled.value()) : "error: " + compiled.error();
}

// Repeats the compile step and the "error: " prefix of the tree version exactly, so a difference
// between the two strings comes from reading the request.
std::string compiledDirectly(const std::string& text) {
  Result<RenderRequest> request = renderRequestFromJsonText(text);
  if (!request.ok()) return "error: " + request.error();
  Result<CompiledRender> compiled = compileRender(request.value());
  return compiled.ok() ? toJsonText(compiled.value()) : "error: " + compiled.error();
}

std::string goldenRequest() {
  std::ifstream file(std::string(CROVIN_CORE_GOLDEN_DIR) + "/running_example.request.json");
  std::stringstream text;
  // Copies the file whole, line breaks included; the duplicating edit below searches for them.
  text << file.rdbuf();
  return text.str();
}

TEST(RenderRequestReader, AgreesWithTheTreeReaderOnChosenCases) {
  const std::string golden = goldenRequest();
  const std::string minimal =
      R"({"inputPath":"i","outputPath":"o","plan":{"steps":[]},"render":{"preset":"custom","quality":"4k"}})";
  // Repeated keys (plan, steps, startMs) check that both readers settle on the same occurrence.
  // Texts with several oddities, such as a numeric inputPath with plan and render absent, check
  // that they also agree on which one is reported.
  const std::string cases[] = {
      golden,
      minimal,
      "",
      "[]",
      "7",
      "null",
      "{",
      minimal + " x",
      R"({"inputPath":"i","outputPath":"o","plan":{"steps":[]},"render":{"preset":"custom","quality":"4k"},"plan":null})",
      R"({"inputPath":"i","outputPath":"o","plan":{"steps":[3]},"render":{"preset":"p","quality":"4k"}})",
      R"({"inputPath":"i","outputPath":"o","plan":{"steps":[[],{}],"steps":[{"type":"keep","range":{"startMs":0,"endMs":9,"startMs":2}}]},"render":{"preset":"p","quality":"4k"}})",
      R"({"inputPath":"i","outputPath":"o","plan":{"steps":"x"},"render":{"preset":"p","quality":"4k"}})",
      R"({"inputPath":"i","outputPath":"o","plan":{"steps":null},"render":[]})",
      R"({"inputPath":"i","outputPath":"o","plan":[],"render":{}})",
      R"({"inputPath":"i","outputPath":"o","render":{}})",
      R"({"inputPath":1,"outputPath":"o"})",
      R"({"inputPath":"i","outputPath":"o","plan":{},"render":{"preset":"p","quality":"4k","fps":null,"proxy":1,"burnCaptions":true},"sourceDimensions":[],"assPath":3})",
      R"({"inputPath":"i","outputPath":"o","plan":{},"render":{"preset":"custom","quality":"1080p"},"sourceDimensions":{"width":1.5,"height":"2"}})",
      R"({"inputPath":"i","outputPath":"o","plan":{"steps":[{"type":"caption","range":{"startMs":0,"endMs":900},"style":"clean","text":null},{"range":{"startMs":0,"endMs":900},"type":"zoom","intensity":2}]},"render":{"preset":"custom","quality":"1080p","burnCaptions":true},"assPath":"a.ass","sourceDurationSec":null})",
  };
  for (const std::string& text : cases)
    EXPECT_EQ(compiledDirectly(text), compiledThroughTree(text)) << text;
}

// Random edits of the running example: values replaced by values of every kind, keys renamed
// or duplicated, pieces cut out. Both readers must give the same compiled text or error.
TEST(RenderRequestReader, AgreesWithTheTreeReaderOnAlteredRequests) {
  const std::string golden = goldenRequest();
  const char* replacements[] = {
      "null",        "true",           "0",        "-1",          "2.5",
      "1e3",         "\"x\"",          "\"warm\"", "[]",          "{}",
      "[1,{}]",      "{\"a\":[null]}", "\"keep\"", "\"caption\"", "\"transition\"",
      "\"kinetic\"", "4000",           "1920"};
  // The fixed seed and plain modulo draws repeat the same edits on every run while the golden file
  // is unchanged. Adding or reordering a draw changes all later rounds.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text = golden;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      // Drawn from the current length, since earlier edits in the round may have changed it. The
      // text must not be empty here.
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: {  // replace the value after a colon
          const std::size_t colon = text.find(':', at);
          if (colon == std::string::npos) break;
          std::size_t end = colon + 1;
          int depth = 0;
          bool inText = false;
          // Finds where the value ends. Commas and brackets inside strings are skipped, and commas
          // inside nested containers do not count.
          for (; end < text.size(); ++end) {
            const char c = text[end];
            if (inText) {
              if (c == '\\')
                ++end;
              else if (c == '"')
                inText = false;
            } else if (c == '"') {
              inText = true;
            } else if (c == '{' || c == '[') {
              ++depth;
            } else if (c == '}' || c == ']') {
              // A closing bracket at depth 0 belongs to the enclosing container, so it ends the
              // value and stays in place: in {"a":5} only the 5 is replaced.
              if (depth-- == 0) break;
            } else if (c == ',' && depth == 0) {
              break;
            }
          }
          text.replace(colon + 1, end - colon - 1,
                       replacements[random() % std::size(replacements)]);
          break;
        }
        case 1: {  // rename a key
          const std::size_t quote = text.find("\":", at);
          // Goes in before the closing quote, so "fps": becomes "fps_":.
          if (quote != std::string::npos && quote > 0) text.insert(quote, "_");
          break;
        }
        case 2: {  // duplicate a member after itself
          const std::size_t comma = text.find(",\n", at);
          const std::size_t next = comma == std::string::npos ? comma : text.find(",\n", comma + 1);
          // The copied span starts with its own comma and stops before the next one, so a,\nb,\nc
          // becomes a,\nb,\nb,\nc. A span that crosses a bracket can leave the text malformed,
          // which both readers must then report alike.
          if (next != std::string::npos) text.insert(next, text.substr(comma, next - comma));
          break;
        }
        default:  // cut a piece out
          // Removes zero to three characters, so some edits change nothing.
          text.erase(at, random() % 4);
          break;
      }
    }
    // Stops at the first mismatch and prints the altered text, which is enough to replay it as a
    // chosen case.
    ASSERT_EQ(compiledDirectly(text), compiledThroughTree(text)) << text;
  }
}

}  // namespace
}  // namespace crovin
