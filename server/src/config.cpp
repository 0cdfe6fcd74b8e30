/*
 * Builds the server's Invocation from defaults, environment variables and command-line arguments,
 * in that order, so a later source replaces an earlier one. CORS origins are the exception: they
 * add to the defaults. Arguments without a leading dash are collected during the scan and matched
 * to a terminal command once all flags are known, so --user may stand before or after the command.
 * The data folder is resolved last, and the first invalid input ends parsing with a message for
 * the user.
 */
#include "config.h"

#include <cstdlib>
#include <sstream>

#include "platform/os.h"

namespace crovin::server {

namespace {
// A variable set to the empty string counts as unset, so it cannot blank out a default.
const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

bool parseInteger(const std::string& text, int64_t min, int64_t max, int64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll clamps on overflow, so oversized numbers fail the range check as long as min and max
  // lie inside the long long limits. The end check rejects trailing text such as "80x". `out` is
  // written only on success.
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || value < min || value > max) return false;
  out = value;
  return true;
}

std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ',')) {
    const size_t first = part.find_first_not_of(" \t");
    const size_t last = part.find_last_not_of(" \t");
    // Blank entries are dropped: "a, ,b" gives "a" and "b".
    if (first != std::string::npos) parts.push_back(part.substr(first, last - first + 1));
  }
  return parts;
}

// Exact, lower-case matches only; "TRUE" or "on" counts as false.
bool truthy(const std::string& text) { return text == "1" || text == "true" || text == "yes"; }
}  // namespace

std::string usageText() {
  return "usage: crovin-server [--host ADDR] [--port PORT] [--data DIR]\n"
         "                     [--public-key KEY | --development-key]\n"
         "                     [--cors-origin ORIGIN]... [--confirm-email]\n"
         "                     [--access-token-seconds N] [--refresh-reuse-seconds N]\n"
         "                     [--max-upload-mb N] [--ffmpeg-dir DIR] [--idle-exit SECONDS]\n"
         "       crovin-server project add NAME --user EMAIL [--data DIR]\n"
         "       crovin-server user confirm EMAIL [--data DIR]\n"
         "       crovin-server --help | --version\n"
         "environment: CROVIN_SERVER_HOST, CROVIN_SERVER_PORT, CROVIN_SERVER_DATA,\n"
         "  CROVIN_SERVER_PUBLIC_KEY, CROVIN_CORS_ORIGINS (comma-separated),\n"
         "  CROVIN_SERVER_CONFIRM_EMAIL=1, CVORIN_FFMPEG_DIR\n";
}

// The kind stays `serve` unless --help, --version or a command changes it. publicKey may still be
// empty on return, which tells the caller to use the key from the data folder.
Result<Invocation> parseInvocation(const std::vector<std::string>& args) {
  Invocation inv;
  ServerConfig& config = inv.config;

  int64_t number = 0;
  if (const char* v = env("CROVIN_SERVER_HOST")) config.host = v;
  if (const char* v = env("CROVIN_SERVER_PORT")) {
    // A bad value fails here even if a valid --port follows, because the environment is read
    // before the flags.
    if (!parseInteger(v, 0, 65535, number))
      return Result<Invocation>::fail("CROVIN_SERVER_PORT is not a port number");
    config.port = static_cast<int>(number);
  }
  if (const char* v = env("CROVIN_SERVER_DATA")) config.dataDir = v;
  if (const char* v = env("CROVIN_SERVER_PUBLIC_KEY")) config.publicKey = v;
  if (const char* v = env("CROVIN_CORS_ORIGINS")) {
    for (auto& origin : splitCommas(v)) config.corsOrigins.push_back(origin);
  }
  if (const char* v = env("CROVIN_SERVER_CONFIRM_EMAIL")) config.confirmEmail = truthy(v);
  if (const char* v = env("CVORIN_FFMPEG_DIR")) config.ffmpegDir = v;

  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Captures `i` by reference, so taking a value also moves the loop past it. The next argument
    // is taken as it is, even if it starts with a dash.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string text;
    // Returns at once: later arguments are not examined and dataDir may still be empty.
    if (arg == "--help" || arg == "-h") {
      inv.kind = Invocation::Kind::help;
      return Result<Invocation>::ok(inv);
    } else if (arg == "--version") {
      inv.kind = Invocation::Kind::version;
      return Result<Invocation>::ok(inv);
    } else if (arg == "--host") {
      if (!value(config.host)) return Result<Invocation>::fail("--host needs an address");
    } else if (arg == "--port") {
      if (!value(text) || !parseInteger(text, 0, 65535, number)) {
        return Result<Invocation>::fail("--port needs a port number");
      }
      config.port = static_cast<int>(number);
    } else if (arg == "--data") {
      if (!value(config.dataDir)) return Result<Invocation>::fail("--data needs a folder");
    } else if (arg == "--public-key") {
      // An empty key is refused because an empty publicKey means "not chosen yet".
      if (!value(config.publicKey) || config.publicKey.empty()) {
        return Result<Invocation>::fail("--public-key needs a key");
      }
    } else if (arg == "--development-key") {
      // Shares its field with --public-key, so whichever of the two comes last wins.
      config.publicKey = kDevelopmentPublicKey;
    } else if (arg == "--cors-origin") {
      if (!value(text)) return Result<Invocation>::fail("--cors-origin needs an origin");
      config.corsOrigins.push_back(text);
    } else if (arg == "--confirm-email") {
      config.confirmEmail = true;
    } else if (arg == "--access-token-seconds") {
      // From one second up to a week (604800 seconds).
      if (!value(text) || !parseInteger(text, 1, 7 * 24 * 3600, number)) {
        return Result<Invocation>::fail("--access-token-seconds needs a number of seconds");
      }
      config.accessTokenSeconds = number;
    } else if (arg == "--refresh-reuse-seconds") {
      // Zero is allowed here, unlike for the access token lifetime.
      if (!value(text) || !parseInteger(text, 0, 3600, number)) {
        return Result<Invocation>::fail("--refresh-reuse-seconds needs a number of seconds");
      }
      config.refreshReuseSeconds = number;
    } else if (arg == "--idle-exit") {
      if (!value(text) || !parseInteger(text, 0, 7 * 24 * 3600, number)) {
        return Result<Invocation>::fail("--idle-exit needs a number of seconds");
      }
      config.idleExitSeconds = number;
    } else if (arg == "--max-upload-mb") {
      if (!value(text) || !parseInteger(text, 1, 4096, number)) {
        return Result<Invocation>::fail("--max-upload-mb needs a number of megabytes");
      }
      // Megabytes are binary: 64 becomes 67108864 bytes.
      config.maxUploadBytes = static_cast<size_t>(number) * 1024u * 1024u;
    } else if (arg == "--ffmpeg-dir") {
      if (!value(config.ffmpegDir)) return Result<Invocation>::fail("--ffmpeg-dir needs a folder");
    } else if (arg == "--user") {
      // Stored for any command, but only `project add` requires it, and that is checked after the
      // loop.
      if (!value(inv.user)) return Result<Invocation>::fail("--user needs an e-mail address");
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Result<Invocation>::fail("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }

  // Without positional arguments the service runs. A command needs exactly three words, so
  // "project add" without a name is reported as an unknown command.
  if (!positional.empty()) {
    if (positional.size() == 3 && positional[0] == "project" && positional[1] == "add") {
      if (inv.user.empty()) return Result<Invocation>::fail("project add needs --user EMAIL");
      inv.kind = Invocation::Kind::projectAdd;
      inv.arguments = {positional[2]};
    } else if (positional.size() == 3 && positional[0] == "user" && positional[1] == "confirm") {
      inv.kind = Invocation::Kind::userConfirm;
      inv.arguments = {positional[2]};
    } else {
      return Result<Invocation>::fail("unknown command " + positional[0]);
    }
  }
  // Looked up only when neither environment nor flag named a folder, so a failing lookup does not
  // matter to users who gave one.
  if (config.dataDir.empty()) {
    const auto home = userDataPath("crovin-server");
    if (!home.ok()) return Result<Invocation>::fail(home.error() + "; name a folder with --data");
    config.dataDir = home.value();
  }
  return Result<Invocation>::ok(inv);
}

}  // namespace crovin::server
