// The headless bridge end to end: the crovin binary with --bridge-stdio, real FFmpeg renders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "test_support.h"

namespace crovin {
namespace {

using nlohmann::json;
using testing::TempDir;

// The app in bridge mode with its standard input and output on pipes.
class Bridge {
 public:
  // O_CLOEXEC closes the four original descriptors in the child at exec, while the dup2 copies on
  // 0 and 1 stay open. Without it the app would hold a write end of its own input and never see
  // that input end.
  Bridge() {
    int toChild[2];
    int fromChild[2];
    EXPECT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
    pid_ = ::fork();
    // In the child, a failed exec ends with 127. _exit is used so that the copied test process
    // runs no exit handlers and flushes no inherited buffers.
    if (pid_ == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::execl(CROVIN_APP, CROVIN_APP, "--bridge-stdio", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The parent has closed its copies of the child's ends, so reading output_ reports the end
    // once no process holds the write side any more.
    input_ = toChild[1];
    output_ = fromChild[0];
  }
  // Kills and reaps the app only if neither kill9 nor waitExit has done so, so a test that stops
  // early leaves no process behind.
  ~Bridge() {
    closeInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }
  // A copy would close the same descriptors and reap the same process a second time.
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void send(const std::string& line) {
    const std::string data = line + "\n";
    // Expects one write to take the whole line, which suits short requests; trySend handles
    // partial writes.
    ASSERT_EQ(::write(input_, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  }
  void sendJson(const json& request) { send(request.dump()); }
  // Like send, but a reader that has gone away is no failure.
  bool trySend(const json& request) {
    const std::string data = request.dump() + "\n";
    size_t written = 0;
    while (written < data.size()) {
      // A pipe may accept only part of a large request, hence the loop. The caller must ignore
      // SIGPIPE, or writing to a dead app would end the test process instead of returning an error
      // here.
      const ssize_t count = ::write(input_, data.data() + written, data.size() - written);
      if (count <= 0) return false;
      written += static_cast<size_t>(count);
    }
    return true;
  }

  void closeInput() {
    if (input_ >= 0) ::close(input_);
    // The mark makes a second call harmless, as when the destructor runs after a test has closed
    // the input itself.
    input_ = -1;
  }

  // The next output line, or none at the end of the output or after 30 s.
  std::optional<std::string> nextLine() {
    // One deadline covers the whole call, so output that trickles in without a newline cannot
    // extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      // One read can bring several lines, so buffered ones are handed out before the pipe is
      // touched again.
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd watched{output_, POLLIN, 0};
      // The time left is tested first because poll takes a negative timeout as "wait forever".
      if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      char chunk[4096];
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      // Text after the last newline is not returned as a line.
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

  json next() {
    // A null value stands for "no line", so a comparison with an expected message fails instead of
    // parse throwing.
    const auto line = nextLine();
    return line ? json::parse(*line) : json();
  }

  // Ends the app the hard way, as a crash or the task manager would.
  void kill9() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The process is reaped and its number may be reused, so the destructor must not signal it.
    pid_ = -1;
  }

  // Exit code after the output has ended.
  int waitExit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // An app ended by a signal has no exit code and gives -1, which no test mistakes for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

// "-re" reads the source at its natural speed, so a 1.5 s clip takes about that long to render.
// That leaves time for several progress reports, asked for every 0.1 s, and for a cancel to arrive
// while the tool runs.
std::vector<std::string> lavfiRender(const std::string& source, const std::string& output) {
  // No "-nostdin": the bridge must keep the tool away from its request stream by itself.
  return {"-hide_banner",  "-y",  "-re",  "-f",      "lavfi",   "-i",        source,
          "-stats_period", "0.1", "-c:v", "libx264", "-preset", "ultrafast", "-progress",
          "pipe:1",        output};
}

TEST(HeadlessBridge, ARealRenderReportsRisingProgressThenDone) {
  TempDir dir;
  const std::string out = dir.file("out.mp4");
  Bridge bridge;
  bridge.sendJson(json{{"id", 1},
                       {"cmd", "run_plan"},
                       {"args",
                        {{"args", lavfiRender("testsrc2=size=160x120:rate=25:duration=1.5", out)},
                         {"totalMs", 1500}}}});
  EXPECT_EQ(bridge.next(), (json{{"id", 1}, {"ok", nullptr}}));
  bridge.send(R"({"id":2,"cmd":"render_progress"})");

  std::vector<int> progress;
  bool answered = false;
  for (;;) {
    const json message = bridge.next();
    ASSERT_FALSE(message.is_null()) << "no final event";
    // The answer to request 2 may arrive between any two events, so messages are told apart by
    // their "id" and not by position.
    if (message.contains("id")) {
      EXPECT_EQ(message["id"], 2);
      EXPECT_TRUE(message["ok"].is_number_unsigned());
      answered = true;
      continue;
    }
    if (message["event"] == "render-progress") {
      progress.push_back(message["payload"].get<int>());
      continue;
    }
    EXPECT_EQ(message, (json{{"event", "render-done"}, {"payload", nullptr}}));
    break;
  }
  EXPECT_TRUE(answered);
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.back(), 100);
  // The last entry is left out of the strict comparison: the closing 100 is sent on every success
  // and may repeat a 100 that the tool's own report has already caused.
  for (size_t i = 1; i + 1 < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  EXPECT_GT(std::filesystem::file_size(out), 1000u);

  bridge.send(R"({"id":3,"cmd":"render_progress","args":{}})");
  EXPECT_EQ(bridge.next(), (json{{"id", 3}, {"ok", 100}}));
  bridge.closeInput();
  EXPECT_EQ(bridge.nextLine(), std::nullopt);
  EXPECT_EQ(bridge.waitExit(), 0);
}

TEST(HeadlessBridge, CancelEndsTheRenderWithRenderError) {
  TempDir dir;
  Bridge bridge;
  bridge.sendJson(json{
      {"id", "a"},
      {"cmd", "run_plan"},
      {"args",
       {{"args", lavfiRender("testsrc2=size=160x120:rate=25:duration=30", dir.file("long.mp4"))},
        {"totalMs", 30000}}}});
  EXPECT_EQ(bridge.next(), (json{{"id", "a"}, {"ok", nullptr}}));
  const json first = bridge.next();
  EXPECT_EQ(first["event"], "render-progress");
  bridge.send(R"({"id":"b","cmd":"cancel_render"})");
  json message;
  // Progress events already on their way may come before the answer, and more may follow it. Both
  // loops skip them, which leaves a fixed order: the answer first, then the render-error.
  do {
    message = bridge.next();
  } while (message.contains("event") && message["event"] == "render-progress");
  EXPECT_EQ(message, (json{{"id", "b"}, {"ok", nullptr}}));
  do {
    message = bridge.next();
  } while (message.contains("event") && message["event"] == "render-progress");
  EXPECT_EQ(message, (json{{"event", "render-error"},
                           {"payload", "render failed (ffmpeg exited signal: 9 (SIGKILL))"}}));
  // With nothing left to cancel the command still succeeds.
  bridge.send(R"({"id":"c","cmd":"cancel_render"})");
  EXPECT_EQ(bridge.next(), (json{{"id", "c"}, {"ok", nullptr}}));
  bridge.closeInput();
  EXPECT_EQ(bridge.waitExit(), 0);
}

TEST(HeadlessBridge, AnswersEveryRequestIncludingBadOnes) {
  Bridge bridge;
  bridge.send(R"({"id":1,"cmd":"import_media","args":{}})");
  bridge.send(R"({"id":2,"cmd":"import_media","args":{"path":3}})");
  bridge.send(R"({"id":3,"cmd":"run_plan","args":{"args":[],"totalMs":12345.5}})");
  bridge.send(R"({"id":4,"cmd":"launch_rockets"})");
  bridge.send("not json");
  bridge.send(R"({"id":5})");
  bridge.send("");
  bridge.send(R"({"id":6,"cmd":"import_media","args":{"path":"/nonexistent/crovin.mp4"}})");
  // Eight lines are sent but seven answers expected: the blank line gets none. A line that is not
  // JSON has no id to return, so its answer carries null.
  const std::string expected[] = {
      R"({"id":1,"error":"invalid args `path` for command `import_media`: command import_media missing required key path"})",
      R"({"id":2,"error":"invalid args `path` for command `import_media`: invalid type: integer `3`, expected a string"})",
      R"({"id":3,"error":"invalid args `totalMs` for command `run_plan`: invalid type: floating point `12345.5`, expected u64"})",
      R"({"id":4,"error":"Command launch_rockets not found"})",
      R"({"id":null,"error":"invalid request: not a JSON object"})",
      R"({"id":5,"error":"invalid request: no command name in \"cmd\""})",
      R"({"id":6,"error":"ffprobe exited with exit code: 1"})",
  };
  for (const auto& line : expected) EXPECT_EQ(bridge.nextLine(), line);
  bridge.closeInput();
  EXPECT_EQ(bridge.nextLine(), std::nullopt);
  EXPECT_EQ(bridge.waitExit(), 0);
}

TEST(HeadlessBridge, AtTheEndOfInputItWaitsForTheRunningJob) {
  TempDir dir;
  Bridge bridge;
  bridge.sendJson(json{
      {"id", 1},
      {"cmd", "export_file"},
      {"args",
       {{"args", lavfiRender("testsrc2=size=160x120:rate=25:duration=0.5", dir.file("short.mp4"))},
        {"totalMs", 0}}}});
  // Closed straight after the request, so the input ends while the render is still running. The
  // answer, both events and exit code 0 must follow all the same.
  bridge.closeInput();
  EXPECT_EQ(bridge.next(), (json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(bridge.next(), (json{{"event", "render-progress"}, {"payload", 100}}));
  EXPECT_EQ(bridge.next(), (json{{"event", "render-done"}, {"payload", nullptr}}));
  EXPECT_EQ(bridge.nextLine(), std::nullopt);
  EXPECT_EQ(bridge.waitExit(), 0);
}

}  // namespace
}  // namespace crovin

namespace crovin {
namespace {

TEST(HeadlessBridge, AKillDuringAutosaveLeavesTheLastWholeAutosave) {
  TempDir data;
  // Must be set before the Bridge is made, since the app inherits its environment at the fork.
  testing::ScopedEnv home("XDG_DATA_HOME", data.path().string());
  const std::string file = data.file("com.crovin.desktop/autosave.json");
  // Large enough that writing it takes a while, which gives the kill a chance to land in the
  // middle.
  const std::string pad(16 * 1024 * 1024, 'x');
  ::signal(SIGPIPE, SIG_IGN);  // the writer may still be sending when the app dies
  for (int round = 0; round < 4; ++round) {
    Bridge bridge;
    const std::string kept = json{{"round", round}}.dump();
    bridge.sendJson({{"id", 1}, {"cmd", "write_autosave"}, {"args", {{"content", kept}}}});
    // Once this is answered the small file is in place, and its size is what the loop below
    // compares against.
    ASSERT_EQ(bridge.next(), (json{{"id", 1}, {"ok", nullptr}}));
    // Sending blocks whenever the pipe is full, so it has its own thread while this one watches
    // the file.
    std::thread writer([&bridge, &pad, round] {
      for (int id = 2; id < 5; ++id) {
        const std::string content = json{{"round", round}, {"pad", pad}}.dump();
        if (!bridge.trySend(
                {{"id", id}, {"cmd", "write_autosave"}, {"args", {{"content", content}}}}))
          return;
      }
    });
    // Kill the moment the file under the autosave's name changes at all: a writer that wrote
    // in place would be caught with the file cut short or half written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    // On an error file_size returns the largest value, so a file that vanishes ends the loop as
    // well.
    while (std::filesystem::file_size(file, error) == kept.size() &&
           std::chrono::steady_clock::now() < deadline) {
    }
    // The kill comes before the join: it closes the reading end, so a blocked write fails and the
    // thread returns.
    bridge.kill9();
    writer.join();
    // With exceptions off, a file cut short gives a discarded value that the next line can report.
    const json after = json::parse(testing::readFile(file), nullptr, false);
    ASSERT_FALSE(after.is_discarded()) << "torn autosave in round " << round;
    // The previous round left a padded file too, so only the round number shows that this one is
    // new.
    EXPECT_EQ(after["round"], round);
    EXPECT_TRUE(after.contains("pad") && after["pad"] == pad) << "round " << round;
  }
}

}  // namespace
}  // namespace crovin
