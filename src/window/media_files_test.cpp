/*
 * Tests the table of playable files at three levels: the table and the range parser called
 * directly, the HTTP server asked over the loopback port, and the Bridge commands that add files
 * to the table. Each fixture test gets its own temporary directory with a ten-byte clip in which
 * every digit equals its offset, so the expected slice can be read straight off the range. Server
 * or bridge and test share one MediaFiles, so a path allowed by one side is known to the other at
 * once.
 */
#include "window/media_files.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "window/bridge.h"
#include "window/media_server.h"

namespace crovin::window {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class MediaFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps test runs at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("crovin-media-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
    // With the extension in upper case, the video/mp4 checks also cover the lowering in
    // mediaContentType.
    clip_ = (dir_ / "clip.MP4").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test reads the file.
    std::ofstream(clip_, std::ios::binary) << "0123456789";  // 10 bytes
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string clip_;
};

TEST_F(MediaFilesTest, OnlyAllowedPathsHaveAddressesAndTheyNameNoPath) {
  MediaFiles files;
  EXPECT_EQ(files.addressOf(clip_), std::nullopt);
  const std::string address = files.allow(clip_);
  EXPECT_EQ(address.rfind("/media/", 0), 0u);
  EXPECT_EQ(address.find("clip"), std::string::npos);
  const std::string id = address.substr(std::string("/media/").size());
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(files.allow(clip_), address);  // stable for the same file
  EXPECT_EQ(files.addressOf(clip_), address);
  EXPECT_EQ(files.fileFor(id), clip_);
  // No such file was created: allow() records a path without looking at the disk.
  EXPECT_NE(files.allow(clip_ + ".other"), address);
  // An id is matched exactly, so neither the path itself nor the full address with its "/media/"
  // prefix finds a file.
  for (const std::string& refused : {std::string(""), std::string("0123"), clip_, address}) {
    EXPECT_EQ(files.fileFor(refused), std::nullopt) << refused;
  }
}

// The real server on a free loopback port, asked the way a media element asks.
class MediaServerTest : public MediaFilesTest {
 protected:
  // The base class must run first to create the clip. The port is cut from origin() after start(),
  // so a failed start has to end the set-up before that.
  void SetUp() override {
    MediaFilesTest::SetUp();
    files_ = std::make_shared<MediaFiles>();
    server_ = std::make_unique<MediaServer>(files_, "crovin://localhost");
    std::string error;
    ASSERT_TRUE(server_->start(error)) << error;
    port_ = std::stoi(server_->origin().substr(std::string("http://127.0.0.1:").size()));
  }

  // Opens a new client for each request, so no connection state carries over from one case to the
  // next.
  httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", port_);
    return client.Get(path.c_str(), headers);
  }

  std::shared_ptr<MediaFiles> files_;
  std::unique_ptr<MediaServer> server_;
  int port_ = 0;
};

TEST_F(MediaServerTest, AnswersRangesOfAnOpenedFileWithTheRightBytes) {
  const std::string address = files_->allow(clip_);
  // An empty `range` sends no header at all. An empty `contentRange` expects the answer to have
  // none, while nullptr leaves it unchecked.
  struct Case {
    const char* range;
    int status;
    const char* body;
    const char* contentRange;
  };
  // The clip has 10 bytes, so "bytes=8-100" is cut to offsets 8 and 9 and answers "89", and
  // "bytes=10-" starts just past the end and gets 416.
  const Case cases[] = {
      {"", 200, "0123456789", ""},
      {"bytes=0-", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=3-", 206, "3456789", "bytes 3-9/10"},
      {"bytes=2-4", 206, "234", "bytes 2-4/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=-4", 206, "6789", "bytes 6-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      // Malformed: refused by the HTTP library before the file is looked at.
      {"bytes=4-2", 416, "", nullptr},
      {"items=0-1", 416, "", nullptr},
      {"bytes=99999999999999999999999-", 416, "", nullptr},
  };
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (*c.range != '\0') headers.emplace("Range", c.range);
    const httplib::Result answer = get(address, headers);
    ASSERT_TRUE(answer) << c.range;
    EXPECT_EQ(answer->status, c.status) << c.range;
    if (c.contentRange) {
      EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange) << c.range;
    }
    // A refusal carries no file bytes, so the body and the media headers are checked just for 200
    // and 206.
    if (c.status == 416) continue;
    EXPECT_EQ(answer->body, c.body) << c.range;
    EXPECT_EQ(answer->get_header_value("Content-Type"), "video/mp4") << c.range;
    EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes") << c.range;
    // These requests send no Origin header, so no origin may be granted in return.
    EXPECT_FALSE(answer->has_header("Access-Control-Allow-Origin")) << c.range;
  }
}

TEST(ParseByteRange, CutsToTheFileAndIgnoresWhatItDoesNotUnderstand) {
  struct Case {
    const char* header;
    ByteRange::Kind kind;
    std::uint64_t first, length;
  };
  // Calls the parser without the server in front. Malformed headers such as "bytes=4-2" give
  // kWhole here, while the server test above expects 416 because the HTTP library rejects them
  // first.
  const Case cases[] = {
      {"", ByteRange::kWhole, 0, 0},
      {"bytes=0-", ByteRange::kPart, 0, 10},
      {" bytes = 1 - 1 ", ByteRange::kPart, 1, 1},
      {"bytes=8-100", ByteRange::kPart, 8, 2},
      {"bytes=-40", ByteRange::kPart, 0, 10},
      {"bytes=10-", ByteRange::kUnsatisfiable, 0, 0},
      {"bytes=-0", ByteRange::kUnsatisfiable, 0, 0},
      {"bytes=4-2", ByteRange::kWhole, 0, 0},
      {"bytes=0-1,4-5", ByteRange::kWhole, 0, 0},
      {"bytes=x-", ByteRange::kWhole, 0, 0},
      {"bytes=99999999999999999999999-", ByteRange::kWhole, 0, 0},
  };
  for (const Case& c : cases) {
    // With a size of 10, "bytes=8-100" ends at 9 for a length of 2, and a suffix of 40 is cut to
    // 10 and starts at 0.
    const ByteRange range = parseByteRange(c.header, 10);
    EXPECT_EQ(range.kind, c.kind) << c.header;
    EXPECT_EQ(range.first, c.first) << c.header;
    EXPECT_EQ(range.length, c.length) << c.header;
  }
  // An empty file has no byte 0, so even the widest range cannot be met.
  EXPECT_EQ(parseByteRange("bytes=0-", 0).kind, ByteRange::kUnsatisfiable);
}

TEST_F(MediaServerTest, RefusesEverythingButAnOpenedFileAtItsOwnHost) {
  const std::string address = files_->allow(clip_);
  // Has the right shape, 32 hex digits, but was never handed out, so the refusal comes from the
  // lookup and not from the form.
  const std::string unknown = "/media/0123456789abcdef0123456789abcdef";
  // Besides the unknown id, these try the file's real path with and without the prefix, the root,
  // and ".." on either side of a valid address.
  for (const std::string& path :
       {unknown, std::string("/media/") + clip_, std::string("/") + clip_, std::string("/"),
        address + "/..", std::string("/media/../") + address}) {
    const httplib::Result answer = get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 404) << path;
  }
  // Only the app's own page may read a file across origins.
  const httplib::Result own = get(address, {{"Origin", "crovin://localhost"}});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->get_header_value("Access-Control-Allow-Origin"), "crovin://localhost");
  const httplib::Result other = get(address, {{"Origin", "https://evil.example"}});
  ASSERT_TRUE(other);
  // Without this header a browser keeps the answer from scripts of the other origin, so its
  // absence is what matters here.
  EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));

  // A page that rebinds its own name to 127.0.0.1 still names itself in Host.
  const httplib::Result rebound = get(address, {{"Host", "evil.example:" + std::to_string(port_)}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  httplib::Client client("127.0.0.1", port_);
  // The address is valid, so the method alone has to keep this from being answered with the file.
  const httplib::Result posted = client.Post(address.c_str(), "x", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_NE(posted->status, 200);

  // The id stays in the table after the file is deleted, so the 404 has to come from the file
  // being missing.
  fs::remove(clip_);  // gone since it was opened
  const httplib::Result gone = get(address);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
}

TEST_F(MediaServerTest, StreamsALargeFileInOneAnswer) {
  const std::string big = (dir_ / "big.mkv").string();
  {
    // The inner scope closes the stream, so all 3 MiB are on disk before the request is made.
    std::ofstream out(big, std::ios::binary);
    // The pattern repeats every 251 bytes, which divides no power of two, so data misplaced by a
    // block of such a size would show up as wrong values.
    for (int i = 0; i < 3 * 1024 * 1024; ++i) out.put(static_cast<char>(i % 251));
  }
  const httplib::Result answer = get(files_->allow(big), {{"Range", "bytes=1000000-"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 206);
  EXPECT_EQ(answer->get_header_value("Content-Type"), "video/x-matroska");
  // 3145728 bytes less the 1000000 skipped leaves 2145728.
  ASSERT_EQ(answer->body.size(), 3u * 1024 * 1024 - 1000000);
  // Checks a sample of the bytes: byte i of the answer is byte 1000000 + i of the file, so its
  // value is that sum modulo 251.
  for (std::size_t i = 0; i < answer->body.size(); i += 4099) {
    ASSERT_EQ(static_cast<unsigned char>(answer->body[i]), (1000000 + i) % 251) << i;
  }
}

// Follows one file from refused to playable, then repeats the check for the other ways a path can
// be granted. The order matters: each refusal must be asked for before the call that grants the
// path.
TEST_F(MediaFilesTest, TheOpenDialogGrantsPlayingAndMediaUrlRefusesEverythingElse) {
  auto files = std::make_shared<MediaFiles>();
  DialogBackend dialogs;
  dialogs.open = [this](const OpenDialogOptions&) {
    return std::optional<std::vector<std::string>>({clip_});
  };
  // The commands do nothing, so a path that becomes playable was added by the bridge itself.
  auto commands = [](const std::string&, const json&) { return CallOutcome::ok(nullptr); };
  // Nothing has to listen on this origin: the test compares the address as text and makes no
  // request.
  Bridge bridge(commands, dialogs, true, {}, {files, "http://127.0.0.1:5"});

  const CallOutcome before = bridge.call("media:url", {{"path", clip_}});
  EXPECT_FALSE(before.ok());
  EXPECT_EQ(before.error(), "not an opened file: " + clip_);
  EXPECT_TRUE(bridge.call("dialog:open", json::object()).ok());
  const CallOutcome after = bridge.call("media:url", {{"path", clip_}});
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after.value(), "http://127.0.0.1:5" + *files->addressOf(clip_));

  // Automation answers stand for the user's choice too.
  const std::string other = (dir_ / "other.webm").string();
  EXPECT_TRUE(
      bridge.call("automation:set_dialog_answers", {{"open", {json::array({other})}}}).ok());
  EXPECT_TRUE(bridge.call("dialog:open", {{"multiple", true}}).ok());
  // The dialog function returns clip_ alone, so `other` can have got its address just through the
  // automation answer.
  EXPECT_TRUE(files->addressOf(other).has_value());

  EXPECT_EQ(bridge.call("media:url", json::object()).error(),
            "invalid args `path` for command `media:url`: command media:url missing required key "
            "path");
  EXPECT_FALSE(bridge.call("media:url", {{"path", 3}}).ok());

  // Files from the command line or a drop come through take_opened_files.
  const std::string dropped = (dir_ / "dropped.mov").string();
  // Returns the dropped path for take_opened_files and null for other names, so the grant has to
  // come from the bridge reading that command's result.
  auto handsOver = [&dropped](const std::string& name, const json&) {
    return CallOutcome::ok(name == "take_opened_files" ? json::array({dropped}) : json());
  };
  Bridge receiving(handsOver, dialogs, false, {}, {files, "http://127.0.0.1:5"});
  EXPECT_FALSE(receiving.call("media:url", {{"path", dropped}}).ok());
  EXPECT_TRUE(receiving.call("take_opened_files", json::object()).ok());
  EXPECT_TRUE(receiving.call("media:url", {{"path", dropped}}).ok());

  // Without media files the operation is not granted at all.
  Bridge bare(commands, dialogs, false);
  EXPECT_EQ(bare.call("media:url", {{"path", clip_}}).error(),
            "Command media:url not allowed by ACL");
}

// Covers `proxy`: a file's copy is served under the copy's own address, on condition that the file
// itself was opened. None of the .mkv files nor the copy is written to disk, since the outcome
// depends on the paths alone.
TEST_F(MediaFilesTest, TheCopyOfAnOpenedFileIsServedInItsPlace) {
  auto files = std::make_shared<MediaFiles>();
  const std::string copy = (dir_ / "copy.mp4").string();
  const std::string opened = (dir_ / "opened.mkv").string();
  auto proxyOf = [&](const std::string& path) -> std::optional<std::string> {
    // clip_ has a copy too although it was not opened, so its refusal below must come from the
    // missing grant and not from a missing copy.
    if (path == clip_ || path == opened) return copy;
    return std::nullopt;
  };
  auto commands = [](const std::string&, const json&) { return CallOutcome::ok(nullptr); };
  Bridge bridge(commands, {}, true, {}, {files, "http://127.0.0.1:5", proxyOf});
  EXPECT_TRUE(
      bridge.call("automation:set_dialog_answers", {{"open", {json::array({opened})}}}).ok());
  EXPECT_TRUE(bridge.call("dialog:open", {{"multiple", true}}).ok());

  const CallOutcome served = bridge.call("media:url", {{"path", opened}, {"proxy", true}});
  ASSERT_TRUE(served.ok()) << served.error();
  // Nothing else allowed the copy, so the media:url call itself must have entered it in the table.
  ASSERT_TRUE(files->addressOf(copy).has_value());
  EXPECT_EQ(served.value(), "http://127.0.0.1:5" + *files->addressOf(copy));
  // Without `proxy` the same path still leads to the opened file's own address.
  EXPECT_NE(served.value(), bridge.call("media:url", {{"path", opened}}).value());

  // A copy is no way around the grant: the file behind it must have been opened.
  EXPECT_EQ(bridge.call("media:url", {{"path", clip_}, {"proxy", true}}).error(),
            "not an opened file: " + clip_);
  // `proxy` has to be a boolean; a string is refused even for a file that was opened.
  EXPECT_FALSE(bridge.call("media:url", {{"path", opened}, {"proxy", "yes"}}).ok());
  // With the grant now in place, the lack of a copy function is the one reason left to refuse.
  files->allow(clip_);
  Bridge noCopies(commands, {}, false, {}, {files, "http://127.0.0.1:5"});
  EXPECT_EQ(noCopies.call("media:url", {{"path", clip_}, {"proxy", true}}).error(),
            "no playable copy of " + clip_);
  const std::string unmade = (dir_ / "unmade.mkv").string();
  // Allowed, but proxyOf knows no copy of it, so the error names the copy and not the grant.
  files->allow(unmade);
  EXPECT_EQ(bridge.call("media:url", {{"path", unmade}, {"proxy", true}}).error(),
            "no playable copy of " + unmade);
}

TEST_F(MediaFilesTest, ARenderedPreviewIsServedOnlyWhenTheHostMadeIt) {
  auto files = std::make_shared<MediaFiles>();
  const std::string rendered = (dir_ / "preview-1.mp4").string();
  auto isPreview = [&](const std::string& path) { return path == rendered; };
  auto commands = [](const std::string&, const json&) { return CallOutcome::ok(nullptr); };
  // The null before isPreview leaves copies without a function, so previews have to work on their
  // own.
  Bridge bridge(commands, {}, false, {}, {files, "http://127.0.0.1:5", nullptr, isPreview});
  // No dialog has opened this path: being recognised by isPreview is enough to grant it.
  const CallOutcome served = bridge.call("media:url", {{"path", rendered}, {"preview", true}});
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_EQ(served.value(), "http://127.0.0.1:5" + *files->addressOf(rendered));
  // Any other file, even one of the user's, is not a preview.
  EXPECT_EQ(bridge.call("media:url", {{"path", clip_}, {"preview", true}}).error(),
            "not a rendered preview: " + clip_);
  // A refused request must leave nothing behind, or a later plain media:url for the path would
  // succeed.
  EXPECT_FALSE(files->addressOf(clip_).has_value());
  // With no preview function given, even the path accepted above is refused.
  Bridge withoutPreviews(commands, {}, false, {}, {files, "http://127.0.0.1:5"});
  EXPECT_EQ(withoutPreviews.call("media:url", {{"path", rendered}, {"preview", true}}).error(),
            "not a rendered preview: " + rendered);
}

}  // namespace
}  // namespace crovin::window
