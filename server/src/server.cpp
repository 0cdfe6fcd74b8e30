#include "server.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "accounts/accounts.h"
#include "accounts/db.h"
#include "engine/tool_run.h"
#include "http/auth_routes.h"
#include "http/http_common.h"
#include "http/http_server.h"
#include "http/plan_routes.h"
#include "http/projects_routes.h"
#include "http/transcribe_routes.h"
#include "platform/os.h"
#include "transcription/pocketsphinx_recogniser.h"
#include "transcription/transcript_store.h"
#include "transcription/transcription.h"

namespace crovin::server {

namespace {
int64_t steadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Opened {
  std::unique_ptr<Database> db;
  std::string secret;
  ServerConfig config;  // with the public key resolved
};

bool openData(const ServerConfig& config, Opened& opened) {
  if (!makePrivateFolder(config.dataDir).ok()) {
    std::cerr << "crovin-server: cannot make the data folder " << config.dataDir << "\n";
    return false;
  }
  // The database and its journal files hold every account: the owner's alone, also when an
  // older version made them readable to others (SQLite gives the journals the main file's mode).
  const std::string dbPath = config.dataDir + "/crovin.sqlite3";
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (!restrictToOwner(dbPath + suffix).ok()) {
      std::cerr << "crovin-server: cannot limit " << dbPath << suffix << " to its owner\n";
      return false;
    }
  }
  if (!createPrivateFile(dbPath, "").ok() && !isReadableFile(dbPath)) {
    std::cerr << "crovin-server: cannot create the database " << dbPath << "\n";
    return false;
  }
  auto db = Database::open(dbPath);
  if (!db.ok()) {
    std::cerr << "crovin-server: " << db.error() << "\n";
    return false;
  }
  opened.db = std::move(db.value());
  auto secret = loadOrCreateSecretFile(config.dataDir + "/jwt-secret");
  if (!secret.ok()) {
    std::cerr << "crovin-server: " << secret.error() << "\n";
    return false;
  }
  opened.secret = secret.value();
  opened.config = config;
  if (opened.config.publicKey.empty()) {
    // The per-user key: only the owner of the data folder can read it, so only the owner's
    // editor can use the service (its plan endpoint reads local files).
    auto key = loadOrCreateSecretFile(config.dataDir + "/public-key");
    if (!key.ok()) {
      std::cerr << "crovin-server: " << key.error() << "\n";
      return false;
    }
    opened.config.publicKey = key.value();
  }
  return true;
}
}  // namespace

int runService(const ServerConfig& givenConfig, std::atomic<bool>& stopRequested) {
  Opened opened;
  if (!openData(givenConfig, opened)) return 1;
  const ServerConfig& config = opened.config;
  Accounts accounts(*opened.db, config, opened.secret);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  Transcriber transcriber(
      std::make_shared<PocketsphinxFactory>(defaultSpeechModelDir(), defaultPocketsphinxSettings()),
      std::min(cores, 4u));
  TranscriptStore transcripts(config.dataDir + "/transcripts", transcriber);

  FrontLimits limits;
  limits.maxBodyBytes = config.maxUploadBytes;
  // Media work (plans, transcriptions) runs on its own few threads, so it never holds the ones
  // that answer sign-ins and project lists. A transcription's progress is a quick question: it
  // must not wait behind the media work it reports on.
  const auto isSlow = [](const RequestHead& head) {
    return head.path.rfind("/api/", 0) == 0 && head.path != "/api/transcribe/progress";
  };
  const auto refusal = [&config](const RequestHead& head, int, const std::string& message) {
    return FrontAnswer{corsHeaders(head.origin, config), "application/json; charset=utf-8",
                       nlohmann::json{{"error", message}}.dump()};
  };
  HttpServer server(limits, isSlow, refusal);
  // Clients are told 2 s and may keep a connection up to a second less; the service keeps idle
  // connections longer (they hold no thread), so a client never reuses one it has just closed.
  server.set_keep_alive_timeout(2);
  server.set_keep_alive_max_count(100);
  // Answers go out in a few writes (status, headers, body): without this the later ones wait
  // for the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(config.maxUploadBytes);

  // When the last request arrived, for --idle-exit.
  std::atomic<int64_t> lastRequestMs{steadyMilliseconds()};
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    lastRequestMs = steadyMilliseconds();
    applyCors(req, res, config);
    // A web page can point its own host name at 127.0.0.1 (DNS rebinding); its requests then
    // carry that name, never the loopback's.
    if (!isAllowedHost(req.get_header_value("Host"), config)) {
      sendApiError(res, 403, "requests must name this machine's loopback address as Host");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "OPTIONS") {
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([&](const httplib::Request& req, httplib::Response& res) {
    applyCors(req, res, config);
    if (!res.body.empty()) return;
    if (res.status == 413) {
      sendApiError(res, 413,
                   "the upload is larger than the limit of " +
                       std::to_string(config.maxUploadBytes / (1024 * 1024)) + " MB");
    } else if (res.status == 404) {
      sendApiError(res, 404, "no such endpoint: " + req.method + " " + req.path);
    } else {
      sendApiError(res, res.status, "request failed");
    }
  });
  server.set_exception_handler([&](const httplib::Request& req, httplib::Response& res,
                                   std::exception_ptr error) {
    std::string what = "unknown error";
    try {
      std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    std::cerr << "crovin-server: " << req.method << " " << req.path << " failed: " << what << "\n";
    applyCors(req, res, config);
    sendApiError(res, 500, "internal error");
  });

  registerAuthRoutes(server, config, accounts);
  registerProjectRoutes(server, config, *opened.db, accounts);
  registerPlanRoutes(server, config, accounts, transcripts);
  registerTranscribeRoutes(server, config, accounts, transcripts);

  const int port = server.bind(config.host, config.port);
  if (port <= 0) {
    std::cerr << "crovin-server: cannot listen on " << config.host << ":" << config.port << "\n";
    return 1;
  }
  std::cout << "crovin-server listening on http://" << config.host << ":" << port << std::endl;

  std::atomic<bool> served{false};
  std::thread watcher([&] {
    const int64_t idleLimitMs = config.idleExitSeconds * 1000;
    while (!stopRequested && !served) {
      if (idleLimitMs > 0 && steadyMilliseconds() - lastRequestMs > idleLimitMs) {
        std::cout << "crovin-server: no request for " << config.idleExitSeconds << " s, stopping"
                  << std::endl;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Running media work is cancelled (its tools ended, recognition stopped after the current
    // piece), waiting requests are answered 503, and what still runs gets a few seconds.
    stopAllTools();
    transcriber.cancel();
    if (!server.shutdown(std::chrono::seconds(5))) {
      std::cerr << "crovin-server: stopped with requests still running\n";
      std::_Exit(0);  // every acknowledged write is already durable (synchronous WAL)
    }
  });
  server.run();
  served = true;  // listen may also end by itself (socket error): release the watcher
  watcher.join();
  return 0;
}

int runProjectAdd(const ServerConfig& config, const std::string& email, const std::string& name) {
  Opened opened;
  if (!openData(config, opened)) return 1;
  Accounts accounts(*opened.db, config, opened.secret);
  const auto userId = accounts.userIdForEmail(email);
  if (!userId) {
    std::cerr << "crovin-server: no account with the e-mail address " << email << "\n";
    return 1;
  }
  if (name.empty()) {
    std::cerr << "crovin-server: a project needs a name\n";
    return 1;
  }
  auto lock = opened.db->lock();
  std::cout << addProjectForUser(*opened.db, *userId, name).dump() << "\n";
  return 0;
}

int runUserConfirm(const ServerConfig& config, const std::string& email) {
  Opened opened;
  if (!openData(config, opened)) return 1;
  Accounts accounts(*opened.db, config, opened.secret);
  if (!accounts.confirmEmail(email)) {
    std::cerr << "crovin-server: no account with the e-mail address " << email << "\n";
    return 1;
  }
  std::cout << "confirmed " << email << "\n";
  return 0;
}

}  // namespace crovin::server
