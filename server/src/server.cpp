#include "server.h"

#include <httplib.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "accounts.h"
#include "auth_routes.h"
#include "db.h"
#include "http_common.h"
#include "paths.h"
#include "plan_routes.h"
#include "projects_routes.h"
#include "transcribe_routes.h"
#include "transcription.h"

namespace crovin::server {

namespace {
struct Opened {
  std::unique_ptr<Database> db;
  std::string secret;
};

bool openData(const ServerConfig& config, Opened& opened) {
  if (!makePrivateDir(config.dataDir)) {
    std::cerr << "crovin-server: cannot make the data folder " << config.dataDir << "\n";
    return false;
  }
  std::string error;
  opened.db = Database::open(config.dataDir + "/crovin.sqlite3", error);
  if (!opened.db) {
    std::cerr << "crovin-server: " << error << "\n";
    return false;
  }
  auto secret = loadOrCreateSigningSecret(config.dataDir, error);
  if (!secret) {
    std::cerr << "crovin-server: " << error << "\n";
    return false;
  }
  opened.secret = *secret;
  return true;
}
}  // namespace

int runService(const ServerConfig& config, std::atomic<bool>& stopRequested) {
  Opened opened;
  if (!openData(config, opened)) return 1;
  Accounts accounts(*opened.db, config, opened.secret);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  Transcriber transcriber(defaultSpeechModelDir(), std::min(cores, 4u));

  httplib::Server server;
  // Enough workers that idle keep-alive connections of many clients do not starve new ones;
  // password hashing bounds its own parallelism.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_keep_alive_timeout(2);
  server.set_payload_max_length(config.maxUploadBytes);

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    applyCors(req, res, config);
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
      std::rethrow_exception(error);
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
  registerPlanRoutes(server, config, accounts, transcriber);
  registerTranscribeRoutes(server, config, accounts, transcriber);

  int port = config.port;
  if (port == 0) {
    port = server.bind_to_any_port(config.host);
  } else if (!server.bind_to_port(config.host, port)) {
    port = -1;
  }
  if (port <= 0) {
    std::cerr << "crovin-server: cannot listen on " << config.host << ":" << config.port << "\n";
    return 1;
  }
  std::cout << "crovin-server listening on http://" << config.host << ":" << port << std::endl;

  std::thread watcher([&] {
    while (!stopRequested && !server.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.stop();
  });
  server.listen_after_bind();
  stopRequested = true;  // listen may also end by itself (socket error): release the watcher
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
