#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "crovin/result.h"

namespace crovin {

// The editor's own crovin-server: where it listens when the settings name the local default,
// and how the editor starts it when nothing answers there.
struct LocalServiceOptions {
  std::string host = "127.0.0.1";
  int port = 54321;
  std::string program;        // crovin-server; empty: beside this program
  std::string lockPath;       // empty: "crovin-server.lock" in the user's private runtime folder
  int idleExitSeconds = 600;  // the started service stops after this long without a request
  int startTimeoutMs = 10000;
};

enum class LocalServiceStart { alreadyRunning, started };

// The backend address the page will use (CROVIN_BACKEND_URL, else the built-in default) is the
// local service's default address.
bool pointsAtLocalService(const std::string& backendUrl);

// Makes sure a crovin-server answers at the options' address. When nothing answers, one is
// started (detached, with --idle-exit) and awaited; a lock in the user's runtime folder makes
// editors that start at the same moment start one service between them, the others reusing it.
// The error is a complete message.
Result<LocalServiceStart> ensureLocalService(const LocalServiceOptions& options);

// Whether anything answers HTTP at the options' address within a short time.
bool localServiceAnswers(const LocalServiceOptions& options);

// While alive, asks the service every `periodSeconds` that it is there, so a service started on
// demand stays up as long as an editor is open and stops a while after the last one closed.
class LocalServiceKeepAlive {
 public:
  LocalServiceKeepAlive(LocalServiceOptions options, int periodSeconds);
  ~LocalServiceKeepAlive();
  LocalServiceKeepAlive(const LocalServiceKeepAlive&) = delete;
  LocalServiceKeepAlive& operator=(const LocalServiceKeepAlive&) = delete;

 private:
  LocalServiceOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace crovin
