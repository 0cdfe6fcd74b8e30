#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/request_head.h"
#include "http/socket_io.h"

namespace crovin::server {

// How much the service takes from its clients before a handler sees a request.
struct FrontLimits {
  HeadLimits head;
  uint64_t maxBodyBytes = 64u * 1024u * 1024u;  // larger bodies: 413
  size_t wholeBodyBytes = 64u * 1024u;          // quick requests are received whole before they run
  int headSeconds = 10;                         // a head (and a quick body) must arrive within this
  int idleSeconds = 15;          // an idle kept-alive connection is closed after this
  size_t maxConnections = 1024;  // open at once; more are answered 503
  unsigned quickThreads = 16;
  size_t quickQueue = 1024;
  unsigned slowThreads = 2;  // slow requests (media work, uploads) run here and only here
  size_t slowQueue = 8;      // slow requests waiting beyond this are answered 503
  int retryAfterSeconds = 5;
  int backlog = 1024;
};

// The answer the front gives itself (a refusal before any handler ran): status, extra headers
// and a body. Built by the service so its refusals carry the same CORS headers and error form.
struct FrontAnswer {
  std::vector<std::pair<std::string, std::string>> headers;
  std::string contentType;
  std::string body;
};
using FrontRefusal =
    std::function<FrontAnswer(const RequestHead& head, int status, const std::string& message)>;

// httplib's server with its own front: one thread receives every request head (and a quick
// request's whole body) with deadlines, so a slow or idle client holds no worker; complete
// requests then run on one of two bounded pools, quick (accounts, projects) and slow (media
// work, large bodies), so slow work never holds the threads that answer quick requests.
class HttpServer : public httplib::Server {
 public:
  HttpServer(FrontLimits limits, std::function<bool(const RequestHead&)> isSlow,
             FrontRefusal refusal);
  ~HttpServer() override;

  // Binds like bind_to_port (port 0: any free port); returns the port, or -1.
  int bind(const std::string& host, int port);
  // Accepts and serves until `shutdown`; returns when the listening socket has closed.
  bool run();
  // Stops accepting, answers queued requests 503 and waits up to `grace` for running ones.
  // False when some were still running at the end.
  bool shutdown(std::chrono::milliseconds grace);

 private:
  struct Connection {
    socket_t sock = INVALID_SOCKET;
    std::string buffer;  // received, not yet consumed
    std::chrono::steady_clock::time_point deadline;
    bool midRequest = false;  // some bytes of the next request have arrived
    bool lingering = false;   // answered and closing: what the client still sends is dropped
    size_t served = 0;
  };
  struct Job {
    Connection connection;
    RequestHead head;
  };
  class Lane;
  class ConnectionStream;

  bool process_and_close_socket(socket_t sock) override;

  void reactorLoop();
  // Looks at what a connection has received: true when it was handed on or closed.
  bool examine(Connection& connection);
  void serve(Job job);
  // Sends a refusal and leaves the connection lingering: the caller parks or releases it.
  void refuse(Connection& connection, const RequestHead& head, int status,
              const std::string& message);
  void sendRefusal(socket_t sock, const RequestHead& head, int status, const std::string& message);
  void release(Connection& connection);
  std::string tooLargeMessage() const;
  void park(Connection connection);

  FrontLimits limits_;
  std::function<bool(const RequestHead&)> isSlow_;
  FrontRefusal refusal_;
  std::unique_ptr<Lane> quick_;
  std::unique_ptr<Lane> slow_;

  std::atomic<bool> stopping_{false};
  std::atomic<size_t> open_{0};
  Waker waker_;
  std::mutex incomingMutex_;
  std::vector<Connection> incoming_;
  std::thread reactor_;
};

}  // namespace crovin::server
