// The commands that keep an edit: the identity of a source file and the autosave file.
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/dispatch.h"
#include "lib/source_identity.h"
#include "test_support.h"

namespace crovin {
namespace {

using nlohmann::json;
using testing::RecordingSink;
using testing::ScopedEnv;
using testing::TempDir;

// Runs commands through dispatchCommand as a caller would, with a temporary folder of its own for
// each test.
class DocumentCommands : public ::testing::Test {
 protected:
  // Folds both outcomes into one JSON value, {"ok": value} or {"error": text}, so a single
  // comparison checks the outcome and its content. Indexing with ["ok"] on a failed call does not
  // give the expected value, so the test still fails.
  json call(const std::string& name, const json& args) {
    const auto result = dispatchCommand(app_, name, args);
    return result.ok() ? json{{"ok", result.value()}} : json{{"error", result.error()}};
  }

  TempDir dir_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  AppState app_{sink_};
};

TEST(HeadHash, IsFnv1a64InHex) {
  // With no bytes to mix in, the result is the FNV-1a starting value itself.
  EXPECT_EQ(headHash(""), "cbf29ce484222325");
  EXPECT_EQ(headHash("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(headHash("foobar"), "85944171f73967e8");
}

TEST_F(DocumentCommands, SourceIdentityTellsAChangedFileFromAMovedOne) {
  const std::string original = dir_.file("talk.mp4");
  // 4096 bytes longer than the hashed head, which leaves room for a change that the hash cannot
  // see.
  std::string bytes(kSourceHeadBytes + 4096, 'v');
  testing::writeFile(original, bytes);
  // A day in the past, so the rewrites further down, stamped with the current time, are sure to
  // differ in modifiedMs.
  const auto at = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(original, at);
  const json first = call("source_identity", {{"path", original}})["ok"];
  EXPECT_EQ(first["size"], bytes.size());
  EXPECT_EQ(first["headHash"], headHash(bytes.substr(0, kSourceHeadBytes)));

  // Moved: same size, same head, same time under another name.
  const std::string moved = dir_.file("moved.mp4");
  std::filesystem::rename(original, moved);
  std::filesystem::last_write_time(moved, at);
  // Compares the whole record, so the path must not be part of the identity.
  EXPECT_EQ(call("source_identity", {{"path", moved}})["ok"], first);

  struct Case {
    const char* change;
    size_t offset;
    bool sameHash;
  };
  // Both changes keep the size. The first alters the hash; the second lies beyond the head, so
  // only the modification time gives it away.
  for (const Case& c : {Case{"a byte in the head", 10, false},
                        Case{"a byte past the first mebibyte", kSourceHeadBytes + 5, true}}) {
    std::string changed = bytes;
    changed[c.offset] = 'w';
    testing::writeFile(moved, changed);
    const json identity = call("source_identity", {{"path", moved}})["ok"];
    EXPECT_EQ(identity["size"], first["size"]) << c.change;
    EXPECT_EQ(identity["headHash"] == first["headHash"], c.sameHash) << c.change;
    EXPECT_NE(identity["modifiedMs"], first["modifiedMs"]) << c.change;
  }

  // A file shorter than the head is hashed whole.
  testing::writeFile(moved, "tiny");
  EXPECT_EQ(call("source_identity", {{"path", moved}})["ok"]["headHash"], headHash("tiny"));

  // The original name was renamed away above, so it now serves as the missing file.
  EXPECT_EQ(
      call("source_identity", {{"path", original}}),
      (json{{"error", "could not read " + original + ": No such file or directory (os error 2)"}}));
  EXPECT_EQ(call("source_identity", json::object())["error"],
            "invalid args `path` for command `source_identity`: command source_identity missing "
            "required key path");
}

TEST_F(DocumentCommands, AutosaveIsKeptInTheUserDataFolderUntilCleared) {
  ScopedEnv home("XDG_DATA_HOME", dir_.path().string());
  const std::string file = dir_.file("com.crovin.desktop/autosave.json");
  // Having no autosave yet is a normal answer, null, and not an error.
  EXPECT_EQ(call("read_autosave", json::object()), (json{{"ok", nullptr}}));

  // The text is kept as it is and need not be JSON. The empty string must come back as "" and stay
  // distinct from null, which means no autosave.
  for (const std::string text : {R"({"schemaVersion":1,"command":"first"})", "second", ""}) {
    EXPECT_EQ(call("write_autosave", {{"content", text}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(call("read_autosave", json::object()), (json{{"ok", text}}));
    EXPECT_EQ(testing::readFile(file), text);
  }
  // Nothing but the file itself is left in the folder.
  size_t entries = 0;
  // Counts the entries after three writes: each must replace the file and leave no temporary one
  // beside it.
  for (const auto& entry :
       std::filesystem::directory_iterator(dir_.path() / "com.crovin.desktop")) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);

  // What a writer killed mid-write left behind goes once it is clearly abandoned.
  const std::string abandoned = file + ".tmp-99999";
  const std::string fresh = file + ".tmp-99998";
  testing::writeFile(abandoned, "half");
  testing::writeFile(fresh, "half");
  // One leftover is five minutes old and the other brand new. Reading removes only the old one,
  // because a new one may belong to a writer that is still at work.
  std::filesystem::last_write_time(
      abandoned, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
  call("read_autosave", json::object());
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  std::filesystem::remove(fresh);

  // Null content deletes the autosave. Clearing again when there is nothing to delete succeeds as
  // well.
  EXPECT_EQ(call("write_autosave", {{"content", nullptr}}), (json{{"ok", nullptr}}));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(call("read_autosave", json::object()), (json{{"ok", nullptr}}));
  EXPECT_EQ(call("write_autosave", json::object()), (json{{"ok", nullptr}}));  // absent = none

  EXPECT_EQ(call("write_autosave", {{"content", 3}})["error"],
            "invalid args `content` for command `write_autosave`: invalid type: integer `3`, "
            "expected a string");

  // A data folder that cannot be made is named in the error.
  ScopedEnv blocked("XDG_DATA_HOME", file);
  // Puts a regular file where the data home should be, so no folder can be created beneath it.
  testing::writeFile(file, "x");
  // rfind with position 0 tests for a prefix; the system's own reason follows the colon and is not
  // compared.
  EXPECT_EQ(call("write_autosave", {{"content", "y"}})["error"].get<std::string>().rfind(
                "could not create the data folder " + file + "/com.crovin.desktop: ", 0),
            0u);
}

TEST_F(DocumentCommands, OpenedFilesAreTakenOnce) {
  EXPECT_EQ(call("take_opened_files", json::object()), (json{{"ok", json::array()}}));
  app_.openedFiles->add("/a.mp4");
  app_.openedFiles->add("/b.mov");
  // Taking returns the paths in the order they were added and empties the list, so the next call
  // gets an empty array.
  EXPECT_EQ(call("take_opened_files", json::object()), (json{{"ok", {"/a.mp4", "/b.mov"}}}));
  EXPECT_EQ(call("take_opened_files", json::object()), (json{{"ok", json::array()}}));
}

}  // namespace
}  // namespace crovin
