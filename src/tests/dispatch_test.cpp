/*
 * Checks how dispatchCommand turns a command name and a JSON record into a value or an exact error
 * text. The tests share a fixture whose app reports events to a recording sink, and fake tools
 * stand in for FFmpeg where a command may start one. Accepted render commands go on working in
 * app_.jobs after the call returns, so a test waits until the jobs are idle before it looks at
 * what a run did or did not do.
 */
#include "lib/dispatch.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace crovin {
namespace {

using nlohmann::json;
using testing::FakeTools;
using testing::RecordingSink;
using testing::TempDir;

// GoogleTest builds a new fixture for each test, so events and render progress never carry over
// from one test to the next.
class DispatchTest : public ::testing::Test {
 protected:
  // Must stay above app_: members are initialised in order of declaration, and app_ takes this
  // sink.
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  AppState app_{sink_};
};

TEST_F(DispatchTest, ArgumentErrorsStopTheCallBeforeTheCommandRuns) {
  FakeTools tools;  // would succeed if it ran
  // Makes a run leave a trace, so the empty record at the end shows that no tool was started.
  tools.recordArgs();
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // The JSON library reads a braced list as an object when each element is a pair starting with a
  // string, and as an array otherwise. So {{"path", 5}} is an object, while {"-i", 3} stays an
  // array with a bad second element. The rows also fix that a record that is not an object counts
  // as lacking the key, that "Path" does not match "path", and that -1 is an invalid value where
  // "100" is an invalid type.
  const Case cases[] = {
      {"import_media", json::object(),
       "invalid args `path` for command `import_media`: command import_media missing required "
       "key path"},
      {"import_media",
       {{"path", 5}},
       "invalid args `path` for command `import_media`: invalid type: integer `5`, expected a "
       "string"},
      {"import_media",
       {{"path", nullptr}},
       "invalid args `path` for command `import_media`: invalid type: null, expected a string"},
      {"analyze_media", json::array(),
       "invalid args `path` for command `analyze_media`: command analyze_media missing required "
       "key path"},
      {"extract_audio",
       {{"path", true}},
       "invalid args `path` for command `extract_audio`: invalid type: boolean `true`, expected "
       "a string"},
      {"read_and_delete_temp_audio",
       {{"Path", "x"}},
       "invalid args `path` for command `read_and_delete_temp_audio`: command "
       "read_and_delete_temp_audio missing required key path"},
      {"run_plan",
       {{"totalMs", 1}},
       "invalid args `args` for command `run_plan`: command run_plan missing required key args"},
      {"run_plan",
       {{"args", "-i x"}, {"totalMs", 1}},
       "invalid args `args` for command `run_plan`: invalid type: string \"-i x\", expected a "
       "sequence"},
      {"run_plan",
       {{"args", {"-i", 3}}, {"totalMs", 1}},
       "invalid args `args` for command `run_plan`: invalid type: integer `3`, expected a "
       "string"},
      {"run_plan",
       {{"args", json::array()}},
       "invalid args `totalMs` for command `run_plan`: command run_plan missing required key "
       "totalMs"},
      {"export_file",
       {{"args", json::array()}, {"totalMs", 12345.5}},
       "invalid args `totalMs` for command `export_file`: invalid type: floating point "
       "`12345.5`, expected u64"},
      {"run_plan",
       {{"args", json::array()}, {"totalMs", -1}},
       "invalid args `totalMs` for command `run_plan`: invalid value: integer `-1`, expected u64"},
      {"run_plan",
       {{"args", json::array()}, {"totalMs", "100"}},
       "invalid args `totalMs` for command `run_plan`: invalid type: string \"100\", expected "
       "u64"},
      {"run_plan",
       {{"args", json::array()}, {"totalMs", 1}, {"assPath", 7}},
       "invalid args `assPath` for command `run_plan`: invalid type: integer `7`, expected a "
       "string"},
      {"run_plan",
       {{"args", json::array()}, {"totalMs", 1}, {"assContent", json::object()}},
       "invalid args `assContent` for command `run_plan`: invalid type: map, expected a string"},
      {"make_proxy",
       {{"path", "x.mkv"}},
       "invalid args `durationMs` for command `make_proxy`: command make_proxy missing required "
       "key durationMs"},
      {"cancel_proxy",
       {{"path", 1}},
       "invalid args `path` for command `cancel_proxy`: invalid type: integer `1`, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    const auto result = dispatchCommand(app_, c.command, c.args);
    EXPECT_FALSE(result.ok()) << c.command << " " << c.args;
    EXPECT_EQ(result.error(), c.error);
  }
  // A call accepted by mistake would do its work in the background; without this wait the two
  // checks below could pass before it showed.
  app_.jobs->waitUntilIdle();
  EXPECT_TRUE(tools.recordedArgs().empty()) << "a tool ran";
  EXPECT_TRUE(sink_->events().empty());
}

TEST_F(DispatchTest, UnknownNamesAreRejectedAndNamesMatchExactly) {
  // The name is echoed untouched, trailing space included; the empty name gives two spaces in a
  // row, "Command  not found".
  for (const char* name : {"nope", "Import_media", "import_media ", ""}) {
    EXPECT_EQ(dispatchCommand(app_, name, json::object()).error(),
              std::string("Command ") + name + " not found");
  }
}

TEST_F(DispatchTest, StateCommandsIgnoreTheirRecord) {
  // Even a null record is accepted, since these commands read no key. Cancelling with no render
  // running still succeeds, and progress starts at 0.
  for (const json& args : {json::object(), json{{"extra", 1}}, json(nullptr)}) {
    EXPECT_EQ(dispatchCommand(app_, "cancel_render", args).value(), nullptr);
    EXPECT_EQ(dispatchCommand(app_, "render_progress", args).value(), 0);
  }
}

TEST_F(DispatchTest, RunPlanWritesCaptionsOnlyWhenPathAndContentAreGiven) {
  FakeTools tools;
  tools.mode("exit:0");
  TempDir dir;
  const std::string ass = dir.file("out.ass");

  // Absent assPath and assContent count as null; extra keys are ignored.
  EXPECT_EQ(dispatchCommand(app_, "run_plan", {{"args", json::array()}, {"totalMs", 0}, {"x", 1}})
                .value(),
            nullptr);
  // A path with null content must write nothing. The wait comes before the check so that a late
  // write by the job would be noticed too.
  EXPECT_TRUE(
      dispatchCommand(
          app_, "run_plan",
          {{"args", json::array()}, {"totalMs", 0}, {"assPath", ass}, {"assContent", nullptr}})
          .ok());
  app_.jobs->waitUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(ass));

  // Mixes CRLF, a bare LF and a two-byte UTF-8 letter, so any newline or encoding conversion would
  // show up in the comparison.
  const std::string content = "[Script Info]\r\nTitle: caf\xC3\xA9\n";
  EXPECT_TRUE(
      dispatchCommand(
          app_, "export_file",
          {{"args", json::array()}, {"totalMs", 0}, {"assPath", ass}, {"assContent", content}})
          .ok());
  // Read without waiting for the job: the captions must be on disk by the time dispatchCommand
  // returns.
  EXPECT_EQ(testing::readFile(ass), content);
  // An empty string is content, unlike null, so the earlier captions are replaced by an empty
  // file.
  EXPECT_TRUE(dispatchCommand(
                  app_, "run_plan",
                  {{"args", json::array()}, {"totalMs", 0}, {"assPath", ass}, {"assContent", ""}})
                  .ok());
  app_.jobs->waitUntilIdle();
  EXPECT_EQ(testing::readFile(ass), "");
  // A finished render reads 100 even though totalMs was 0.
  EXPECT_EQ(dispatchCommand(app_, "render_progress", json::object()).value(), 100);
}

TEST_F(DispatchTest, ACaptionWriteFailureRejectsAndStartsNothing) {
  // A marker value: a new app reads 0, so finding 42 at the end shows that the refused call left
  // the progress alone.
  app_.render->setProgress(42);
  TempDir dir;
  const auto result = dispatchCommand(app_, "run_plan",
                                      {{"args", json::array()},
                                       {"totalMs", 1000},
                                       {"assPath", dir.file("missing-folder/out.ass")},
                                       {"assContent", "x"}});
  EXPECT_EQ(result.error(), "could not write captions: No such file or directory (os error 2)");
  app_.jobs->waitUntilIdle();
  EXPECT_TRUE(sink_->events().empty());
  EXPECT_EQ(app_.render->progress(), 42);
}

TEST_F(DispatchTest, ScenesAreAnObjectWithOneKey) {
  FakeTools tools;
  // 400 nines exceed the largest double, about 1.8e308, and JSON has no way to write infinity. The
  // entry must come out as null and keep its place in the list, with the text still valid JSON.
  testing::writeFile(tools.dir().file("log.txt"),
                     "pts_time:1.5\npts_time:" + std::string(400, '9') + "\n");
  tools.mode("stderr:" + tools.dir().file("log.txt"));
  const auto result = dispatchCommand(app_, "analyze_media", {{"path", "in.mp4"}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().dump(), "{\"scenes\":[1.5,null]}");
}

}  // namespace
}  // namespace crovin
