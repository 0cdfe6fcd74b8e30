// Playable copies with the real FFmpeg on tiny generated clips: made through the command with
// progress, cancelled or failed without a trace, found again in the cache, kept to its size.
#include "ffmpeg/proxy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "lib/dispatch.h"
#include "test_support.h"

namespace crovin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeTools;
using testing::RecordingSink;
using testing::ScopedEnv;
using testing::TempDir;

class ProxyTest : public ::testing::Test {
 protected:
  // A source in a codec the copy must change, at a frame size it must shrink.
  std::string clip(const std::string& name, const std::string& size, int seconds) {
    const std::string path = dir_.file(name);
    const std::string length = std::to_string(seconds);
    const std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=" + size +
                                ":rate=25:duration=" + length +
                                " -f lavfi -i sine=frequency=440:duration=" + length +
                                " -c:v mpeg4 -q:v 8 -c:a mp2 -shortest " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
  // Every file in the cache folder, copies being made included.
  std::vector<std::string> cached() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator(dir_.path() / "cache" / "crovin" / "player", error)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  json made(const std::string& path) {
    for (const auto& [event, payload] : sink_->events()) {
      if (event == "proxy-made" && payload.at("path") == path) return payload;
    }
    return nullptr;
  }

  TempDir dir_;
  ScopedEnv cache_{"XDG_CACHE_HOME", dir_.file("cache")};
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  AppState app_{sink_};
};

TEST_F(ProxyTest, ASmallH264CopyWithProgressThenTheCachedCopy) {
  const std::string source = clip("wide.mkv", "1280x720", 3);
  ASSERT_TRUE(dispatchCommand(app_, "make_proxy", {{"path", source}, {"durationMs", 3000}}).ok());
  ASSERT_TRUE(sink_->waitFor("proxy-made"));
  app_.jobs->waitUntilIdle();
  EXPECT_EQ(made(source), (json{{"path", source}}));

  int last = -1;
  for (const auto& [event, payload] : sink_->events()) {
    if (event != "proxy-progress") continue;
    const int percent = payload.at("percent");
    EXPECT_GT(percent, last);
    last = percent;
  }
  EXPECT_EQ(last, 100);

  const auto copy = readyProxy(source);
  ASSERT_TRUE(copy);
  EXPECT_EQ(cached(), std::vector<std::string>{fs::path(*copy).filename().string()});
  const std::string streams = testing::commandOutput(
      "ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 " + *copy);
  EXPECT_EQ(streams, "h264,960,540,yuv420p\naac\n");
  const double duration = std::stod(testing::commandOutput(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 " + *copy));
  EXPECT_NEAR(duration, 3.0, 0.1);

  // Asked again, the copy is there at once: FFmpeg is not run (the fake one would fail).
  FakeTools tools;
  tools.mode("exit:1");
  tools.recordArgs();
  ProxyRun again;
  const auto hit = makeProxy(source, 3.0, again, nullptr);
  ASSERT_TRUE(hit.ok()) << hit.error();
  EXPECT_EQ(hit.value(), *copy);
  EXPECT_TRUE(tools.recordedArgs().empty());

  // The source changed since: the old copy is not its copy.
  testing::writeFile(source, "changed");
  EXPECT_FALSE(readyProxy(source));
}

TEST_F(ProxyTest, ACancelOrAFailureLeavesNothingBehind) {
  const std::string source = clip("long.avi", "640x360", 60);
  ASSERT_TRUE(dispatchCommand(app_, "make_proxy", {{"path", source}, {"durationMs", 60000}}).ok());
  // Asking again while it is being made starts nothing more.
  ASSERT_TRUE(dispatchCommand(app_, "make_proxy", {{"path", source}, {"durationMs", 60000}}).ok());
  ASSERT_TRUE(sink_->waitFor("proxy-progress"));
  bool partSeen = false;
  for (const auto& name : cached()) partSeen |= fs::path(name).extension() == ".part";
  EXPECT_TRUE(partSeen) << "the copy is written under its own name while it is made";
  ASSERT_TRUE(dispatchCommand(app_, "cancel_proxy", {{"path", source}}).ok());
  ASSERT_TRUE(sink_->waitFor("proxy-made"));
  app_.jobs->waitUntilIdle();
  EXPECT_EQ(made(source), (json{{"path", source}, {"cancelled", true}}));
  EXPECT_TRUE(cached().empty());
  EXPECT_FALSE(readyProxy(source));
  std::size_t endings = 0;
  for (const auto& item : sink_->events()) endings += item.first == "proxy-made";
  EXPECT_EQ(endings, 1u);
  // Nothing runs any more: a late cancel is no error.
  EXPECT_TRUE(dispatchCommand(app_, "cancel_proxy", {{"path", source}}).ok());

  testing::writeFile(dir_.file("text.mkv"), "not a video");
  ProxyRun broken;
  const auto failed = makeProxy(dir_.file("text.mkv"), 1.0, broken, nullptr);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(
      failed.error().rfind("could not make a playable copy (ffmpeg exited exit code: 1): ", 0), 0u)
      << failed.error();
  EXPECT_TRUE(cached().empty());

  ProxyRun missing;
  const auto gone = makeProxy(dir_.file("gone.mkv"), 1.0, missing, nullptr);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "cannot read " + dir_.file("gone.mkv"));
}

TEST_F(ProxyTest, CopiesStripsAndPeaksShareOneSizeBoundedCache) {
  ScopedEnv limit{"CROVIN_PLAYER_CACHE_MB", "1"};
  const fs::path folder = dir_.path() / "cache" / "crovin" / "player";
  fs::create_directories(folder);
  // An old strip of another file, larger than the whole cache.
  testing::writeFile((folder / "old.jpg").string(), std::string(1536 * 1024, 'x'));
  fs::last_write_time(folder / "old.jpg",
                      fs::file_time_type::clock::now() - std::chrono::hours(48));
  const std::string source = clip("small.mkv", "320x180", 1);
  ProxyRun proxy;
  const auto copy = makeProxy(source, 1.0, proxy, nullptr);
  ASSERT_TRUE(copy.ok()) << copy.error();
  EXPECT_EQ(cached(), std::vector<std::string>{fs::path(copy.value()).filename().string()});
}

}  // namespace
}  // namespace crovin
