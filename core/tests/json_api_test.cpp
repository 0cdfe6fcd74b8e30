/*
 * Tests the JSON boundary of the core: compiling a request, writing and reading it back, and
 * calling operations by name. Results are mostly compared as exact text, so key order, number
 * format and error wording are all part of what is checked. The running example comes from
 * fixtures.h, and its expected output from the golden directory set by the build.
 */
#include "crovin/json_api.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "crovin/json.h"
#include "crovin/render_command.h"
#include "fixtures.h"

namespace crovin {
namespace {

// Binary mode leaves line ends untouched, which a byte-for-byte comparison needs. A file that
// cannot be opened gives an empty string, not an error, so callers must check for that.
std::string readGolden(const std::string& name) {
  std::ifstream file(std::string(CROVIN_CORE_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The WebAssembly test in ui/src/core compares the module's output with the same file.
TEST(CompileRenderJson, WritesTheRunningExampleByteForByte) {
  Result<std::string> compiled = compileRenderJson(readGolden("running_example.request.json"));
  ASSERT_TRUE(compiled.ok()) << compiled.error();
  const std::string golden = readGolden("running_example.compiled.json");
  // Stops at an unreadable golden file here, before its text is compared or parsed.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(compiled.value(), golden);
  // And the file holds what the typed builder gives for the same request.
  const Json parsed = Json::parse(golden);
  const CompiledRender typed = compileRender(fixtures::runningExampleRequest()).value();
  // This compares parsed values, so it checks the content apart from the way the text is laid out.
  // A change to the fixture's values calls for matching changes in both golden files.
  EXPECT_EQ(parsed, toJson(typed));
}

TEST(RenderRequestJson, ReadsBackWhatItWrites) {
  RenderRequest request = fixtures::runningExampleRequest();
  // The running example has no frame rate, so one is set to send an optional number through the
  // round trip; 29.97 also shows that the fraction survives.
  request.render.fps = 29.97;
  const Json written = toJson(request);
  Result<RenderRequest> read = renderRequestFromJson(written);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(toJson(read.value()), written);
  // A field that toJson left out would be missing on both sides above and go unnoticed. Compiling
  // both requests shows the loss if the field affects the result.
  EXPECT_EQ(toJsonText(compileRender(read.value()).value()),
            toJsonText(compileRender(request).value()));
}

// toJsonText and the library's dump are two separate writers, and this test holds them to the same
// bytes.
TEST(CompiledRenderText, EscapesExactlyAsTheJsonLibrary) {
  CompiledRender compiled;
  // The texts cover quotes and backslashes, control characters with and without a short escape,
  // the DEL character, multi-byte UTF-8 and an empty argument.
  compiled.args = {"plain",
                   "quote \" back \\ slash",
                   "\b\f\n\r\t",
                   std::string("\x01\x1f\x7f", 3),
                   "caf\xC3\xA9 \xD9\x85",
                   ""};
  compiled.outputPath = "D:\\out.mp4";
  EXPECT_EQ(toJsonText(compiled), toJson(compiled).dump());
  // The first comparison ran without a subtitle file and this one has it, so both shapes of the
  // output are covered.
  compiled.ass = SubtitleFile{"D:\\out.ass", "[Script Info]\nDialogue: 0,...,\\N{x}\n"};
  EXPECT_EQ(toJsonText(compiled), toJson(compiled).dump());
}

TEST(InvokeOperation, AnswersEveryMalformedCallWithAnErrorEnvelope) {
  // A null envelope marks a case whose exact message is not pinned. The compileRender rows follow
  // the order of checks in requestFromFields: {"outputPath":"o"} also lacks a plan, yet the input
  // path is reported because it is checked first. The row with quality 720p uses the raw string
  // delimiter x because its text contains a parenthesis followed by a quote, which would end a
  // plain raw string.
  const struct {
    const char* operation;
    const char* arguments;
    const char* envelope;
  } cases[] = {
      {"compileRender", "{", nullptr},
      {"compileRender", "[]", R"({"ok":false,"error":"render request must be an object"})"},
      {"compileRender", R"({"outputPath":"o"})",
       R"({"ok":false,"error":"render request: inputPath must be text"})"},
      {"compileRender",
       R"({"inputPath":"i","outputPath":"o","plan":{"steps":[]},"render":{"preset":"youtube_16_9","quality":"1080p","fps":"30"}})",
       R"({"ok":false,"error":"render request: fps must be a number when present"})"},
      {"compileRender",
       R"({"inputPath":"i","outputPath":"o","plan":{"steps":[]},"render":{"preset":"custom","quality":"1080p"},"sourceDimensions":{"width":1e300,"height":2}})",
       R"({"ok":false,"error":"render request: sourceDimensions.width must be a whole number of pixels from 0 to 1000000"})"},
      {"compileRender",
       R"({"inputPath":"i","outputPath":"o","plan":{"steps":[]},"render":{"preset":"youtube_16_9","quality":"720p"}})",
       R"x({"ok":false,"error":"unknown render quality \"720p\" (expected 1080p, 4k or 4k_hdr)"})x"},
      {"buildSegments", R"({"plan":{"steps":[1]}})",
       R"({"ok":false,"error":"buildSegments: plan step 0 must be an object"})"},
      {"mergeTranscriptCuts",
       R"({"words":[{"startMs":"0"}],"deletedIndices":[0],"mediaAssetId":"m"})",
       R"({"ok":false,"error":"mergeTranscriptCuts: words[0].startMs must be a number"})"},
      {"formatSeconds", "7",
       R"({"ok":false,"error":"formatSeconds: arguments must be an object"})"},
      {"eraseDisk", "{}", R"({"ok":false,"error":"unknown core operation eraseDisk"})"},
  };
  for (const auto& c : cases) {
    const std::string envelope = invokeOperation(c.operation, c.arguments);
    if (c.envelope) {
      EXPECT_EQ(envelope, c.envelope) << c.operation << " " << c.arguments;
    } else {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // the call must still answer with an error envelope, whatever the parser's words.
      EXPECT_EQ(envelope.rfind(R"({"ok":false,"error":")", 0), 0u) << envelope;
    }
  }
}

TEST(InvokeOperation, RefusesJsonNestedTooDeeplyToCopySafely) {
  // The deep value sits under a plan key the model does not know, so the limit has to cover values
  // that are merely carried along, not just those the request reads.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string request = R"({"inputPath":"a","outputPath":"b","plan":{"steps":[],"x":)" +
                              deep + R"(},"render":{"preset":"custom","quality":"4k"}})";
  EXPECT_EQ(invokeOperation("compileRender", request),
            R"({"ok":false,"error":"JSON nested more than 256 levels deep"})");
  // Brackets inside texts do not count.
  EXPECT_TRUE(parseJsonText(R"({"t":")" + std::string(1000, '[') + R"(\""})").ok());
  // 256 levels is the last depth accepted and 257 the first refused.
  EXPECT_TRUE(parseJsonText(std::string(256, '[') + std::string(256, ']')).ok());
  EXPECT_FALSE(parseJsonText(std::string(257, '[') + std::string(257, ']')).ok());
}

TEST(InvokeOperation, RunsTheOperationsThePageUses) {
  // A null value skips the exact comparison: the validatePlan result is checked after the loop,
  // and the look chain in grades_test.cpp. In the first row, cutting 3000 to 4000 out of 20 s
  // leaves two segments, the second starting at 3000 in the output. For transitionsAtBoundaries
  // the second cut begins at 6000, but 1000 ms are already gone, so its transition is at 5000. In
  // mergeTranscriptCuts the indices -1 and 7 match none of the two words and are ignored.
  const struct {
    const char* operation;
    const char* arguments;
    const char* value;
  } cases[] = {
      {"buildSegments",
       R"({"plan":{"steps":[{"type":"cut","range":{"mediaAssetId":"m","startMs":3000,"endMs":4000}}]},"sourceDurationSec":20})",
       R"([{"inStartMs":0,"inEndMs":3000,"outStartMs":0},{"inStartMs":4000,"inEndMs":20000,"outStartMs":3000}])"},
      {"buildSegments", R"({"plan":{"steps":[]},"sourceDurationSec":null})",
       R"([{"inStartMs":0,"outStartMs":0}])"},
      {"mergeTranscriptCuts",
       R"({"words":[{"text":"a","startMs":0,"endMs":400},{"text":"b","startMs":450,"endMs":900}],"deletedIndices":[1,-1,7],"mediaAssetId":"m"})",
       R"([{"type":"cut","range":{"mediaAssetId":"m","startMs":450,"endMs":900}}])"},
      {"validatePlan", R"({"plan":{"steps":[]}})", nullptr},
      {"parseProbeResult", R"({"report":"{\"format\":{\"duration\":\"1.5\"}}"})",
       R"({"durationSec":1.5,"width":0,"height":0,"fps":0,"hasAudio":false,"videoCodec":"unknown"})"},
      {"parseFrameRate", R"({"rate":"30000/1001"})", "29.97"},
      {"placeTransitions",
       R"({"plan":{"steps":[{"type":"transition","atMs":3000,"kind":"wipe","durationMs":200}]},"segments":[{"inStartMs":0,"inEndMs":3000,"outStartMs":0},{"inStartMs":4000,"inEndMs":20000,"outStartMs":3000}]})",
       R"({"0":{"kind":"wipe","durationMs":200,"atMs":3000}})"},
      {"transitionsAtBoundaries",
       R"({"plan":{"steps":[{"type":"cut","range":{"mediaAssetId":"m","startMs":3000,"endMs":4000}},{"type":"cut","range":{"mediaAssetId":"m","startMs":6000,"endMs":7000}}]},"sourceDurationSec":10,"kind":"slide","durationMs":300})",
       R"([{"type":"transition","atMs":3000,"kind":"slide","durationMs":300},{"type":"transition","atMs":5000,"kind":"slide","durationMs":300}])"},
      {"optionLists", "{}",
       R"({"renderPresets":["youtube_16_9","shorts_9_16","tiktok_9_16","custom"],"renderQualities":["1080p","4k","4k_hdr"],"captionStyles":["none","clean","kinetic","glass_liquid"],"transitionKinds":["crossfade","wipe","slide"],"looks":["cinematic","vintage","vibrant","noir","warm","cool"]})"},
      {"computeOutputSize",
       R"({"preset":"custom","quality":"4k","sourceSize":{"width":1919,"height":1081}})",
       R"({"width":1918,"height":1080})"},
      {"gradeFilterChain", R"({"name":"Noir"})", nullptr},
      {"formatSeconds", R"({"ms":5})", R"("0.005")"},
  };
  for (const auto& c : cases) {
    // invokeOperationJson gives the bare value or an error, which lets the test read the value
    // before it looks at the envelope.
    Result<std::string> value = invokeOperationJson(c.operation, c.arguments);
    ASSERT_TRUE(value.ok()) << c.operation << ": " << value.error();
    if (c.value) {
      EXPECT_EQ(value.value(), c.value) << c.operation;
    }
    // The envelope must carry the same value text unchanged, so callers of either function see the
    // same bytes.
    EXPECT_EQ(invokeOperation(c.operation, c.arguments),
              R"({"ok":true,"value":)" + value.value() + "}");
  }
  // The plan has an empty steps list, so steps is not among the problems. The missing keys are
  // reported in a fixed order, and parentVersionId must be present even though its value may be
  // null.
  EXPECT_EQ(
      invokeOperationJson("validatePlan", R"({"plan":{"steps":[]}})").value(),
      R"({"conforms":false,"problems":["id is required","projectId is required","versionId is required",)"
      R"("parentVersionId is required","renderPreset is required","createdAt is required"]})");
}

}  // namespace
}  // namespace crovin
