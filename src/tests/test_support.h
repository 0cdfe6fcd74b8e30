#pragma once

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/event_sink.h"
#include "temp_files.h"

namespace crovin::testing {

// What a shell command writes on its standard output (a probe of a made file, say).
inline std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) ::pclose(pipe);
  return out;
}

// Sets an environment variable for the rest of the scope, then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Installs the fake tool as "ffmpeg" and "ffprobe" in a folder and points CVORIN_FFMPEG_DIR at
// it; the environment is restored at the end of the test.
class FakeTools {
 public:
  FakeTools() {
    for (const char* name : {"ffmpeg", "ffprobe"}) {
      std::filesystem::copy_file(CROVIN_FAKE_TOOL, dir_.path() / name);
    }
    ::setenv("CVORIN_FFMPEG_DIR", dir_.path().c_str(), 1);
  }
  ~FakeTools() {
    ::unsetenv("CVORIN_FFMPEG_DIR");
    ::unsetenv("CROVIN_FAKE_MODE");
    ::unsetenv("CROVIN_FAKE_ARGS_FILE");
  }
  void mode(const std::string& value) { ::setenv("CROVIN_FAKE_MODE", value.c_str(), 1); }
  // Replays `script` on standard output (see fake_tool.cpp for its "#sleep"/"#exit" lines).
  void replay(const std::string& script) {
    writeFile(dir_.file("script.txt"), script);
    mode("replay:" + dir_.file("script.txt"));
  }
  // Records the arguments of the next run; read them back with recorded_args().
  void recordArgs() { ::setenv("CROVIN_FAKE_ARGS_FILE", dir_.file("args.txt").c_str(), 1); }
  std::vector<std::string> recordedArgs() const {
    std::ifstream in(dir_.file("args.txt"));
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// Keeps every event it is given, in order, and lets a test wait for one.
class RecordingSink : public EventSink {
 public:
  void emit(const std::string& event, const nlohmann::json& payload) override {
    std::lock_guard<std::mutex> lock(lock_);
    events_.emplace_back(event, payload);
    changed_.notify_all();
  }

  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    std::lock_guard<std::mutex> lock(lock_);
    return events_;
  }

  // Waits (up to a generous limit, so a broken job fails the test instead of hanging it) until
  // an event of this name has arrived.
  bool waitFor(const std::string& event) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& item : events_) {
        if (item.first == event) return true;
      }
      return false;
    });
  }

  bool waitForFinal() {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return !events_.empty() && (events_.back().first == kRenderDoneEvent ||
                                  events_.back().first == kRenderErrorEvent);
    });
  }

  // The payloads of every render-progress, in order.
  std::vector<int> progress() const {
    std::vector<int> values;
    for (const auto& item : events()) {
      if (item.first == kRenderProgressEvent) values.push_back(item.second.get<int>());
    }
    return values;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

}  // namespace crovin::testing
