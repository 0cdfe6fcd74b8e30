#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crovin/result.h"

namespace crovin::server {

// The development key, which the editor's built-in settings use: only when asked for
// (--development-key), because any local user knows it.
inline constexpr const char* kDevelopmentPublicKey = "crovin-local-dev-key";

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 54321;
  std::string dataDir;  // empty until resolved: the user's data home
  // Empty until resolved: the per-user key kept in the data folder (made on first start).
  std::string publicKey;
  std::vector<std::string> corsOrigins = {"crovin://localhost", "http://localhost:1420",
                                          "http://127.0.0.1:1420"};
  bool confirmEmail = false;          // sign-up waits for the address to be confirmed
  int64_t accessTokenSeconds = 3600;  // lifetime of an access token
  int64_t refreshReuseSeconds = 10;   // a used refresh token still answers within this window
  size_t maxUploadBytes = 64u * 1024u * 1024u;
  // Exit after this long without a request (0: never). The editor starts the service with it,
  // so a service nobody uses any more does not linger.
  int64_t idleExitSeconds = 0;
  std::string ffmpegDir;  // folder of ffmpeg/ffprobe; empty: the program search path
};

// What the command line asks for: run the service, or one of the terminal commands.
struct Invocation {
  enum class Kind { serve, projectAdd, userConfirm, help, version } kind = Kind::serve;
  ServerConfig config;
  std::vector<std::string> arguments;  // the command's own arguments (e.g. project name)
  std::string user;                    // --user EMAIL of `project add`
};

// Reads the environment first (CROVIN_SERVER_*), then the flags, which win.
// The error is the message for the user ("--port needs a port number").
Result<Invocation> parseInvocation(const std::vector<std::string>& args);

std::string usageText();

}  // namespace crovin::server
