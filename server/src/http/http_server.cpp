#include "http/http_server.h"

#include <algorithm>
#include <cstring>

namespace crovin::server {

namespace {
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxRequestsPerConnection = 100;
constexpr int kIoTimeoutMs = 5000;
// Bodies must keep arriving at least this fast, so a trickle cannot hold a slow thread for long.
constexpr uint64_t kMinBodyBytesPerSecond = 64 * 1024;
// A chunked body's framing is counted with its data; this much framing is allowed on top.
constexpr uint64_t kChunkFramingAllowance = 64 * 1024;

// The accepted socket is handed straight to the front's own thread, so the accept loop needs
// no pool of its own.
class InlineQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

const char* reasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

int millisUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}
}  // namespace

class HttpServer::Lane {
 public:
  Lane(unsigned threads, size_t queueLimit, std::function<void(Job)> serve)
      : capacity_(std::max(1u, threads) + queueLimit), serve_(std::move(serve)) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { run(); });
  }

  // Takes the job unless the lane is stopping or full. Running and waiting jobs count
  // together: a burst that arrives before the threads have taken their first jobs must meet
  // the same limit as one that arrives after.
  bool push(Job& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || queue_.size() + busy_ >= capacity_) return false;
      queue_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
  }

  // Stops taking jobs; hands back those that had not started.
  std::deque<Job> stop() {
    std::deque<Job> waiting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      waiting.swap(queue_);
    }
    ready_.notify_all();
    return waiting;
  }

  bool waitIdle(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_until(lock, deadline, [&] { return busy_ == 0; });
  }

  // Threads still busy after the grace period are left to the process's exit.
  void finish(bool idle) {
    for (auto& thread : threads_) idle ? thread.join() : thread.detach();
    threads_.clear();
  }

  ~Lane() {
    stop();
    finish(true);
  }

 private:
  void run() {
    while (true) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
      }
      serve_(std::move(job));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
      }
      idle_.notify_all();
    }
  }

  size_t capacity_;  // threads + the waiting jobs allowed beyond them
  std::function<void(Job)> serve_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  size_t busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// One request's bytes for httplib: first what the front has already received, then the socket,
// never past the end of this request (the rest belongs to the next one on the connection).
class HttpServer::ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(Connection& connection, const RequestHead& head, uint64_t maxBodyBytes,
                   std::function<void()> refuseTooLarge)
      : connection_(connection),
        head_(head),
        maxBodyBytes_(maxBodyBytes),
        refuseTooLarge_(std::move(refuseTooLarge)) {
    const uint64_t expected = head.contentLength.value_or(maxBodyBytes);
    bodyDeadline_ = Clock::now() + std::chrono::seconds(10) +
                    std::chrono::seconds(expected / kMinBodyBytesPerSecond);
  }

  bool is_readable() const override {
    return offset_ < connection_.buffer.size() || waitReadable(connection_.sock, kIoTimeoutMs);
  }
  bool is_writable() const override { return waitWritable(connection_.sock, kIoTimeoutMs); }

  ssize_t read(char* ptr, size_t size) override {
    if (failed_) return -1;
    if (consumed_ >= head_.length) {
      // Without a length or chunks a request has no body (a bare POST to sign out).
      if (!head_.chunked && !head_.contentLength) return 0;
      if (head_.contentLength) {
        const uint64_t left = head_.length + *head_.contentLength - consumed_;
        if (left == 0) return 0;
        size = static_cast<size_t>(std::min<uint64_t>(size, left));
      }
    } else {
      size = std::min(size, head_.length - consumed_);
    }
    size_t n = 0;
    if (offset_ < connection_.buffer.size()) {
      n = std::min(size, connection_.buffer.size() - offset_);
      std::memcpy(ptr, connection_.buffer.data() + offset_, n);
      offset_ += n;
    } else {
      const int wait = std::min(kIoTimeoutMs, millisUntil(bodyDeadline_));
      if (wait <= 0 || !waitReadable(connection_.sock, wait)) return fail();
      if (receiveAvailable(connection_.sock, ptr, size, n) != ReceiveResult::data) return fail();
    }
    consumed_ += n;
    if (head_.chunked && consumed_ > head_.length &&
        consumed_ - head_.length > maxBodyBytes_ + kChunkFramingAllowance) {
      refuseTooLarge_();
      answered_ = true;
      return fail();
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (answered_) return static_cast<ssize_t>(size);  // the front has answered already
    if (!sendAll(connection_.sock, ptr, size, kIoTimeoutMs)) {
      failed_ = true;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    socketAddress(connection_.sock, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    socketAddress(connection_.sock, false, ip, port);
  }
  socket_t socket() const override { return connection_.sock; }

  bool failed() const { return failed_ || answered_; }
  std::string leftover() const { return connection_.buffer.substr(offset_); }

 private:
  ssize_t fail() {
    failed_ = true;
    return -1;
  }

  Connection& connection_;
  const RequestHead& head_;
  uint64_t maxBodyBytes_;
  std::function<void()> refuseTooLarge_;
  Clock::time_point bodyDeadline_;
  size_t offset_ = 0;
  uint64_t consumed_ = 0;
  bool failed_ = false;
  bool answered_ = false;
};

HttpServer::HttpServer(FrontLimits limits, std::function<bool(const RequestHead&)> isSlow,
                       FrontRefusal refusal)
    : limits_(limits), isSlow_(std::move(isSlow)), refusal_(std::move(refusal)) {
  new_task_queue = [] { return new InlineQueue; };
  quick_ = std::make_unique<Lane>(limits_.quickThreads, limits_.quickQueue,
                                  [this](Job job) { serve(std::move(job)); });
  slow_ = std::make_unique<Lane>(limits_.slowThreads, limits_.slowQueue,
                                 [this](Job job) { serve(std::move(job)); });
}

HttpServer::~HttpServer() {
  shutdown(std::chrono::milliseconds(0));
  quick_.reset();
  slow_.reset();
}

int HttpServer::bind(const std::string& host, int port) {
  if (port == 0) {
    port = bind_to_any_port(host);
  } else if (!bind_to_port(host, port)) {
    port = -1;
  }
  // httplib asks for a backlog of 5: a burst of clients would be reset or wait seconds.
  if (port > 0) widenBacklog(svr_sock_, limits_.backlog);
  return port;
}

bool HttpServer::run() {
  reactor_ = std::thread([this] { reactorLoop(); });
  return listen_after_bind();
}

bool HttpServer::shutdown(std::chrono::milliseconds grace) {
  const auto deadline = Clock::now() + grace;
  const bool first = !stopping_.exchange(true);
  if (first) {
    stop();
    waker_.wake();
    if (reactor_.joinable()) reactor_.join();
    for (Lane* lane : {quick_.get(), slow_.get()}) {
      for (Job& job : lane->stop()) {
        sendRefusal(job.connection.sock, job.head, 503, "the service is stopping");
        release(job.connection);
      }
    }
  }
  bool idle = true;
  for (Lane* lane : {quick_.get(), slow_.get()}) idle = lane->waitIdle(deadline) && idle;
  if (first) {
    quick_->finish(idle);
    slow_->finish(idle);
  }
  return idle;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  Connection connection;
  connection.sock = sock;
  connection.deadline = Clock::now() + std::chrono::seconds(limits_.headSeconds);
  ++open_;
  if (stopping_ || open_.load() > limits_.maxConnections) {
    refuse(connection, RequestHead{}, 503, "the service is busy; try again shortly");
    if (stopping_) {
      release(connection);
    } else {
      park(std::move(connection));
    }
    return true;
  }
  park(std::move(connection));
  return true;
}

void HttpServer::park(Connection connection) {
  {
    std::lock_guard<std::mutex> lock(incomingMutex_);
    incoming_.push_back(std::move(connection));
  }
  waker_.wake();
}

void HttpServer::release(Connection& connection) {
  if (connection.sock == INVALID_SOCKET) return;
  closeConnection(connection.sock);
  connection.sock = INVALID_SOCKET;
  --open_;
}

void HttpServer::sendRefusal(socket_t sock, const RequestHead& head, int status,
                             const std::string& message) {
  const FrontAnswer answer = refusal_(head, status, message);
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
  text += "Content-Type: " + answer.contentType + "\r\n";
  text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  text += "Connection: close\r\n";
  if (status == 503) text += "Retry-After: " + std::to_string(limits_.retryAfterSeconds) + "\r\n";
  for (const auto& [name, value] : answer.headers) text += name + ": " + value + "\r\n";
  text += "\r\n" + answer.body;
  sendAll(sock, text.data(), text.size(), 1000);
}

void HttpServer::refuse(Connection& connection, const RequestHead& head, int status,
                        const std::string& message) {
  sendRefusal(connection.sock, head, status, message);
  // Closing now, with the rest of an upload unread, would make the system reset the connection
  // and the client could lose the answer; so the rest is read and dropped for a moment first.
  shutdownWrite(connection.sock);
  connection.lingering = true;
  connection.buffer.clear();
  connection.deadline = Clock::now() + std::chrono::seconds(2);
}

bool HttpServer::examine(Connection& connection) {
  const RequestHead head = readRequestHead(connection.buffer, limits_.head);
  if (head.state == RequestHead::State::incomplete) {
    if (!connection.buffer.empty() && !connection.midRequest) {
      connection.midRequest = true;
      connection.deadline = Clock::now() + std::chrono::seconds(limits_.headSeconds);
    }
    return false;
  }
  if (head.state == RequestHead::State::refused) {
    refuse(connection, head, head.refusalStatus, head.refusalReason);
    return true;
  }
  if (head.contentLength && *head.contentLength > limits_.maxBodyBytes) {
    refuse(connection, head, 413, tooLargeMessage());
    return true;
  }
  const uint64_t length = head.contentLength.value_or(0);
  const bool slow =
      isSlow_(head) || head.chunked || head.expectsContinue || length > limits_.wholeBodyBytes;
  if (!slow && connection.buffer.size() < head.length + length) return false;  // body on its way
  Job job{std::move(connection), head};
  // The job owns the socket now; the moved-from record stays in the reactor's list until it is
  // swept, and must not close it.
  connection.sock = INVALID_SOCKET;  // NOLINT(bugprone-use-after-move)
  if ((slow ? *slow_ : *quick_).push(job)) return true;
  refuse(job.connection, head, 503, "the service is busy; try again shortly");
  return true;
}

std::string HttpServer::tooLargeMessage() const {
  return "the upload is larger than the limit of " +
         std::to_string(limits_.maxBodyBytes / (1024 * 1024)) + " MB";
}

void HttpServer::serve(Job job) {
  Connection& connection = job.connection;
  ConnectionStream stream(connection, job.head, limits_.maxBodyBytes,
                          [&] { refuse(connection, job.head, 413, tooLargeMessage()); });
  const bool closeAfter = stopping_ || connection.served + 1 >= kMaxRequestsPerConnection;
  bool closed = false;
  bool ok = false;
  try {
    ok = process_request(stream, closeAfter, closed, nullptr);
  } catch (...) {
    ok = false;
  }
  ++connection.served;
  if (connection.lingering && !stopping_) {
    park(std::move(connection));
    return;
  }
  if (!ok || closed || closeAfter || stream.failed() || stopping_) {
    release(connection);
    return;
  }
  connection.buffer = stream.leftover();
  connection.midRequest = !connection.buffer.empty();
  connection.deadline =
      Clock::now() +
      std::chrono::seconds(connection.midRequest ? limits_.headSeconds : limits_.idleSeconds);
  park(std::move(connection));
}

void HttpServer::reactorLoop() {
  const size_t cap = limits_.head.maxBytes + limits_.wholeBodyBytes;
  std::vector<Connection> waiting;
  std::vector<socket_t> sockets;
  std::vector<size_t> polled;
  std::vector<bool> readable;
  char chunk[16 * 1024];
  while (!stopping_) {
    {
      std::lock_guard<std::mutex> lock(incomingMutex_);
      for (Connection& connection : incoming_) {
        // A kept-alive connection may already hold its next request.
        if (connection.lingering || connection.buffer.empty() || !examine(connection) ||
            connection.lingering) {
          waiting.push_back(std::move(connection));
        }
      }
      incoming_.clear();
    }
    sockets.clear();
    polled.clear();
    auto nearest = Clock::now() + std::chrono::seconds(1);
    for (size_t i = 0; i < waiting.size(); ++i) {
      nearest = std::min(nearest, waiting[i].deadline);
      if (waiting[i].lingering || waiting[i].buffer.size() < cap) {
        sockets.push_back(waiting[i].sock);
        polled.push_back(i);
      }
    }
    waker_.wait(sockets, millisUntil(nearest), readable);

    for (size_t k = 0; k < polled.size(); ++k) {
      if (!readable[k]) continue;
      Connection& connection = waiting[polled[k]];
      size_t received = 0;
      const size_t room = connection.lingering
                              ? sizeof chunk
                              : std::min(sizeof chunk, cap - connection.buffer.size());
      const ReceiveResult result = receiveAvailable(connection.sock, chunk, room, received);
      if (result == ReceiveResult::closed) {
        release(connection);
      } else if (result == ReceiveResult::data && !connection.lingering) {
        connection.buffer.append(chunk, received);
        examine(connection);  // hands the connection on or closes it when it is done
      }
    }
    const auto now = Clock::now();
    for (Connection& connection : waiting) {
      if (connection.sock == INVALID_SOCKET || now < connection.deadline) continue;
      if (connection.midRequest && !connection.lingering) {
        // refuse() leaves it lingering; the next round closes it.
        refuse(connection, readRequestHead(connection.buffer, limits_.head), 408,
               "the request did not arrive in time");
      } else {
        release(connection);  // idle: closed without a word, as keep-alive expects
      }
    }
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [](const Connection& c) { return c.sock == INVALID_SOCKET; }),
                  waiting.end());
  }
  std::lock_guard<std::mutex> lock(incomingMutex_);
  for (Connection& connection : incoming_) release(connection);
  for (Connection& connection : waiting) release(connection);
}

}  // namespace crovin::server
