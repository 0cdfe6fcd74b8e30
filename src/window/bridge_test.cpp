/*
 * Drives Bridge with fake dialogs and a fake command runner, and checks the script and settings
 * helpers next to it. makeBridge wires the fakes to a Recorder, which logs what reaches them and
 * holds the answers they give, so a test can prove both what the page receives and that a refused
 * call reached nothing. The settings tests change process-wide environment variables and unset
 * them at the end, so they must not run in parallel within one process.
 */
#include "window/bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace crovin::window {
namespace {

using nlohmann::json;

// The first four fields log what the fakes were asked; the last two are what they answer, where an
// empty optional plays a cancelled dialog.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<OpenDialogOptions> opens;
  std::vector<SaveDialogOptions> saves;
  std::vector<MessageDialogOptions> messages;
  std::optional<std::vector<std::string>> openAnswer;
  std::optional<std::string> saveAnswer;
};

// The fakes keep a reference to the Recorder, so it must outlive the Bridge. In return a test can
// change the answers between calls.
Bridge makeBridge(Recorder& r, bool automation, WindowBackend window = {}) {
  DialogBackend dialogs;
  dialogs.open = [&r](const OpenDialogOptions& o) {
    r.opens.push_back(o);
    return r.openAnswer;
  };
  dialogs.save = [&r](const SaveDialogOptions& o) {
    r.saves.push_back(o);
    return r.saveAnswer;
  };
  dialogs.message = [&r](const MessageDialogOptions& o) { r.messages.push_back(o); };
  auto commands = [&r](const std::string& name, const json& args) {
    // Logged before the special names are handled, so a command that throws still shows up in the
    // list.
    r.calls.push_back(name + " " + args.dump());
    if (name == "throws") throw std::runtime_error("boom");
    if (name == "fails") return CallOutcome::fail("ffprobe exited with 1");
    return CallOutcome::ok(json{{"ran", name}});
  };
  return Bridge(commands, dialogs, automation, std::move(window));
}

TEST(Bridge, PlainNamesGoToTheDispatcherWithTheirArguments) {
  Recorder r;
  Bridge bridge = makeBridge(r, false);
  CallOutcome ok = bridge.call("import_media", {{"path", "/a.mp4"}});
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), (json{{"ran", "import_media"}}));
  CallOutcome failed = bridge.call("fails", json::object());
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "ffprobe exited with 1");
  CallOutcome thrown = bridge.call("throws", json::object());
  EXPECT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), "boom");
  // The compact dump proves that name and arguments arrived unchanged, and that the failing
  // commands were really run.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"import_media {\"path\":\"/a.mp4\"}", "fails {}",
                                               "throws {}"}));
}

TEST(Bridge, ShellOperationsOutsideTheGrantAreRefusedAndRunNothing) {
  // Automation must open up exactly one more name, so the other refusals are checked with it on
  // and off.
  for (bool automation : {false, true}) {
    Recorder r;
    Bridge bridge = makeBridge(r, automation);
    // Several names sit close to granted ones, such as "dialog:" with nothing after the colon and
    // "Dialog:open" with a capital: only an exact match counts.
    std::vector<std::string> refused = {"fs:read_file", "shell:open", "dialog:ask",
                                        "dialog:",      ":",          "automation:other",
                                        "Dialog:open"};
    if (!automation) refused.push_back("automation:set_dialog_answers");
    for (const std::string& name : refused) {
      CallOutcome outcome = bridge.call(name, json::object());
      EXPECT_FALSE(outcome.ok()) << name;
      EXPECT_EQ(outcome.error(), "Command " + name + " not allowed by ACL");
    }
    // A refused name must not reach the command runner either.
    EXPECT_TRUE(r.calls.empty());
    EXPECT_TRUE(r.opens.empty() && r.saves.empty() && r.messages.empty());
  }
}

TEST(Bridge, WindowOperationsRunOnlyWhenTheWindowGrantsThem) {
  Recorder r;
  int drags = 0;
  int toggles = 0;
  // The initializers follow the field order of WindowBackend: startDragging, then toggleMaximize.
  // The counters are captured by reference, so they also see calls made through copies of these
  // functions.
  WindowBackend window{[&drags] { ++drags; }, [&toggles] { ++toggles; }};
  Bridge granted = makeBridge(r, false, window);
  EXPECT_TRUE(granted.call("window:start_dragging", json::object()).value().is_null());
  EXPECT_TRUE(granted.call("window:toggle_maximize", json::object()).ok());
  EXPECT_EQ(drags, 1);
  EXPECT_EQ(toggles, 1);
  // Having a window grants just the two named operations, not the whole "window:" prefix.
  EXPECT_EQ(granted.call("window:close", json::object()).error(),
            "Command window:close not allowed by ACL");

  Bridge withoutWindow = makeBridge(r, false);
  EXPECT_EQ(withoutWindow.call("window:start_dragging", json::object()).error(),
            "Command window:start_dragging not allowed by ACL");
  EXPECT_TRUE(r.calls.empty());
}

TEST(Bridge, OpenDialogPassesOptionsAndShapesTheAnswer) {
  Recorder r;
  Bridge bridge = makeBridge(r, false);
  // The JSON library reads a braced list of string-keyed pairs as an object and other lists as
  // arrays. The extra braces around the filter therefore make an array of one object, whose
  // extensions are the array ["mp4","mov"].
  json args = {{"multiple", false},
               {"title", "Import"},
               {"filters", {{{"name", "Video"}, {"extensions", {"mp4", "mov"}}}}}};

  // One path without "multiple" comes back as a bare string, not as an array.
  r.openAnswer = std::vector<std::string>{"/v/a.mp4"};
  EXPECT_EQ(bridge.call("dialog:open", args).value(), json("/v/a.mp4"));
  ASSERT_EQ(r.opens.size(), 1u);
  EXPECT_EQ(r.opens[0].title, "Import");
  ASSERT_EQ(r.opens[0].filters.size(), 1u);
  EXPECT_EQ(r.opens[0].filters[0].name, "Video");
  EXPECT_EQ(r.opens[0].filters[0].extensions, (std::vector<std::string>{"mp4", "mov"}));

  args["multiple"] = true;
  r.openAnswer = std::vector<std::string>{"/v/a.mp4", "/v/b.mp4"};
  EXPECT_EQ(bridge.call("dialog:open", args).value(), json({"/v/a.mp4", "/v/b.mp4"}));

  // A cancelled dialog is a success with a null value, so the page's promise resolves instead of
  // rejecting.
  r.openAnswer = std::nullopt;
  CallOutcome cancelled = bridge.call("dialog:open", json::object());
  EXPECT_TRUE(cancelled.ok());
  EXPECT_TRUE(cancelled.value().is_null());
}

TEST(Bridge, SaveAndMessageDialogs) {
  Recorder r;
  Bridge bridge = makeBridge(r, false);
  r.saveAnswer = "/out/final.mp4";
  EXPECT_EQ(bridge.call("dialog:save", {{"defaultPath", "final.mp4"}}).value(),
            json("/out/final.mp4"));
  EXPECT_EQ(r.saves.at(0).defaultPath, "final.mp4");
  // Cancelling the save dialog gives null in the same way.
  r.saveAnswer = std::nullopt;
  EXPECT_TRUE(bridge.call("dialog:save", json::object()).value().is_null());

  CallOutcome shown = bridge.call("dialog:message", {{"message", "Done"}, {"title", "Crovin"}});
  EXPECT_TRUE(shown.ok());
  EXPECT_TRUE(shown.value().is_null());
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].message, "Done");
  // Without a message the call fails, whereas the title may be left out.
  EXPECT_FALSE(bridge.call("dialog:message", json::object()).ok());
}

TEST(Bridge, MalformedDialogOptionsAreRejectedBeforeAnyDialog) {
  Recorder r;
  Bridge bridge = makeBridge(r, false);
  // Every case has a value of the wrong type: a string for a bool or an array, numbers for
  // extensions or for text.
  const std::pair<const char*, json> cases[] = {
      {"dialog:open", {{"multiple", "yes"}}},
      {"dialog:open", {{"filters", "mp4"}}},
      {"dialog:open", {{"filters", {{{"name", "V"}, {"extensions", {1, 2}}}}}}},
      {"dialog:save", {{"defaultPath", 3}}},
      {"dialog:message", {{"message", 3}}},
  };
  for (const auto& [name, args] : cases) {
    CallOutcome outcome = bridge.call(name, args);
    EXPECT_FALSE(outcome.ok()) << args;
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(outcome.error().rfind("invalid args `", 0), 0u) << outcome.error();
  }
  // The dialog logs stay empty because all options are read before a dialog is shown.
  EXPECT_TRUE(r.opens.empty() && r.saves.empty() && r.messages.empty());
}

TEST(Bridge, AutomationAnswersArePoppedInOrderThenRealDialogsResume) {
  Recorder r;
  Bridge bridge = makeBridge(r, true);
  // The open queue receives three answers: a path, a null and a list of two paths. The save queue
  // receives one.
  ASSERT_TRUE(bridge
                  .call("automation:set_dialog_answers",
                        {{"open", {"/a.mp4", nullptr, {"/b.mp4", "/c.mp4"}}}, {"save", {"/o.mp4"}}})
                  .ok());
  EXPECT_EQ(bridge.call("dialog:open", json::object()).value(), json("/a.mp4"));
  // The queued null uses up its turn and reads as a cancelled dialog; it does not mean "no answer
  // queued".
  EXPECT_TRUE(bridge.call("dialog:open", json::object()).value().is_null());
  EXPECT_EQ(bridge.call("dialog:open", {{"multiple", true}}).value(), json({"/b.mp4", "/c.mp4"}));
  EXPECT_EQ(bridge.call("dialog:save", json::object()).value(), json("/o.mp4"));
  // The answers so far came from the queues, so neither fake was asked.
  EXPECT_TRUE(r.opens.empty() && r.saves.empty());
  // The save queue is empty by now, so the next call reaches the fake again.
  r.saveAnswer = "/real.mp4";
  EXPECT_EQ(bridge.call("dialog:save", json::object()).value(), json("/real.mp4"));

  // A list is no valid answer for the save dialog, and a number is not valid for the open dialog.
  EXPECT_FALSE(bridge.call("automation:set_dialog_answers", {{"save", {{"/x"}}}}).ok());
  EXPECT_FALSE(bridge.call("automation:set_dialog_answers", {{"open", {1}}}).ok());
}

TEST(PageCall, ParsesWellFormedCallsOnly) {
  std::optional<PageCall> call =
      parsePageCall(R"({"token":"t1","id":7,"name":"import_media","args":{"path":"/x"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->token, "t1");
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->name, "import_media");
  EXPECT_EQ(call->args, (json{{"path", "/x"}}));

  std::optional<PageCall> noArgs = parsePageCall(R"({"token":"t","id":1,"name":"x"})");
  ASSERT_TRUE(noArgs);
  // Commands get an empty object rather than null when the page sends no args.
  EXPECT_EQ(noArgs->args, json::object());

  // The first four are not JSON objects or not JSON at all; the others lack the token or carry an
  // id or name of the wrong type.
  for (const char* bad :
       {"", "null", "[]", "{", R"({"id":1,"name":"x"})", R"({"token":"t","id":"1","name":"x"})",
        R"({"token":"t","id":1.5,"name":"x"})", R"({"token":"t","id":1,"name":3})"}) {
    EXPECT_FALSE(parsePageCall(bad)) << bad;
  }
}

TEST(Scripts, RepliesAndEventsAreValidAsciiLiteralsEvenForBadUtf8) {
  PageCall call{"tok", 42, "import_media", json::object()};
  // FF never occurs in valid UTF-8, and the quotes would end the script literal early if they were
  // not escaped.
  std::string failed = replyScript(call, CallOutcome::fail("bad \xff bytes \"quoted\" </script>"));
  EXPECT_EQ(failed.find('\xff'), std::string::npos);
  EXPECT_NE(failed.find("reply(\"tok\",42,false,\"bad \\ufffd bytes \\\"quoted\\\""),
            std::string::npos)
      << failed;
  EXPECT_NE(replyScript(call, CallOutcome::ok(nullptr)).find("reply(\"tok\",42,true,null)"),
            std::string::npos);
  EXPECT_NE(eventScript("render-progress", 37).find("emit(\"render-progress\",37)"),
            std::string::npos);
}

TEST(Scripts, BridgeScriptCarriesOriginAndSettings) {
  // The quote inside the URL must arrive escaped. Those around the origin come from the
  // substitution, which inserts a complete literal.
  std::string script = bridgeScript("crovin://localhost", {{"backendUrl", "http://h:1/\"x"}});
  EXPECT_NE(script.find("var ORIGIN = \"crovin://localhost\";"), std::string::npos);
  EXPECT_NE(script.find(R"(var SETTINGS = {"backendUrl":"http://h:1/\"x"};)"), std::string::npos);
  EXPECT_EQ(script.find("__CROVIN_ORIGIN__"), std::string::npos);
  EXPECT_EQ(script.find("__CROVIN_SETTINGS__"), std::string::npos);
}

TEST(Settings, OnlyVariablesThatAreSet) {
  // Points the key lookup at a folder that should not exist, so a key installed on the machine
  // cannot slip into the exact comparisons below.
  setenv("CROVIN_SERVER_DATA", "/nonexistent-crovin-data", 1);
  setenv("CROVIN_BACKEND_URL", "http://127.0.0.1:9", 1);
  // Set but empty: backendPublicKey must be missing from the first result.
  setenv("CROVIN_BACKEND_PUBLIC_KEY", "", 1);
  unsetenv("CROVIN_API_BASE_URL");
  EXPECT_EQ(settingsFromEnvironment(), (json{{"backendUrl", "http://127.0.0.1:9"}}));
  setenv("CROVIN_API_BASE_URL", "http://api", 1);
  setenv("CROVIN_BACKEND_PUBLIC_KEY", "k", 1);
  EXPECT_EQ(settingsFromEnvironment(), (json{{"backendUrl", "http://127.0.0.1:9"},
                                             {"backendPublicKey", "k"},
                                             {"apiBaseUrl", "http://api"}}));
  unsetenv("CROVIN_BACKEND_URL");
  unsetenv("CROVIN_BACKEND_PUBLIC_KEY");
  unsetenv("CROVIN_API_BASE_URL");
  unsetenv("CROVIN_SERVER_DATA");
}

TEST(Settings, TheLocalServiceKeyComesFromTheServiceDataFolder) {
  const std::string home = testing::TempDir() + "crovin-key-home";
  std::filesystem::create_directories(home + "/crovin-server");
  // The temporary stream is closed at the end of the statement, so the key is on disk before it is
  // read. The newline must not become part of the key.
  std::ofstream(home + "/crovin-server/public-key") << "abc-DEF_123\n";
  unsetenv("CROVIN_SERVER_DATA");
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  EXPECT_EQ(localServiceKey(), "abc-DEF_123");
  EXPECT_EQ(settingsFromEnvironment().value("localServiceKey", ""), "abc-DEF_123");
  // CROVIN_SERVER_DATA wins over XDG_DATA_HOME. Its folder holds no key, and the valid one under
  // the XDG path must not be used instead.
  setenv("CROVIN_SERVER_DATA", (home + "/elsewhere").c_str(), 1);
  EXPECT_EQ(localServiceKey(), "");
  // Overwrites the key with text holding a quote and spaces, which are outside the base64url
  // alphabet, so the whole line is refused rather than trimmed.
  std::ofstream(home + "/crovin-server/public-key") << "not\"a key\n";
  // Names the service folder directly: no "/crovin-server" is added to this variable, unlike to
  // XDG_DATA_HOME.
  setenv("CROVIN_SERVER_DATA", (home + "/crovin-server").c_str(), 1);
  EXPECT_EQ(localServiceKey(), "");
  unsetenv("CROVIN_SERVER_DATA");
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace crovin::window
