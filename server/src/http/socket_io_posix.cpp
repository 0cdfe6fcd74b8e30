/*
 * Moves bytes over sockets with calls that return at once, leaving the waiting to poll under a
 * time limit. receiveAvailable says whether there was data, nothing yet or an end, so a caller can
 * pair it with waitReadable, while sendAll does its own waiting through waitWritable. Waker puts a
 * pipe beside the sockets in one poll, so wake() can end a wait() early.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "http/socket_io.h"

namespace crovin::server {

namespace {
bool waitFor(socket_t sock, short events, int timeoutMs) {
  pollfd fd{sock, events, 0};
  while (true) {
    const int n = poll(&fd, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}
}  // namespace

ReceiveResult receiveAvailable(socket_t sock, char* buffer, size_t size, size_t& received) {
  while (true) {
    // The flag makes this one call non-blocking, whatever mode the socket itself is in.
    const ssize_t n = recv(sock, buffer, size, MSG_DONTWAIT);
    if (n > 0) {
      received = static_cast<size_t>(n);
      return ReceiveResult::data;
    }
    // Zero is the peer's orderly end of stream; `received` is set only when there is data.
    if (n == 0) return ReceiveResult::closed;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? ReceiveResult::wouldBlock
                                                   : ReceiveResult::closed;
  }
}

bool waitReadable(socket_t sock, int timeoutMs) { return waitFor(sock, POLLIN, timeoutMs); }
bool waitWritable(socket_t sock, int timeoutMs) { return waitFor(sock, POLLOUT, timeoutMs); }

bool sendAll(socket_t sock, const char* data, size_t size, int timeoutMs) {
  size_t sent = 0;
  while (sent < size) {
    // Without MSG_NOSIGNAL, writing to a broken connection would raise SIGPIPE, which ends the
    // process by default.
    const ssize_t n = send(sock, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The limit covers one wait, not the whole transfer: with 5000 ms, two stalls of 3000 ms
      // still succeed.
      if (!waitWritable(sock, timeoutMs)) return false;
    } else {
      return false;
    }
  }
  return true;
}

void shutdownWrite(socket_t sock) { shutdown(sock, SHUT_WR); }

void closeConnection(socket_t sock) {
  shutdown(sock, SHUT_RDWR);
  close(sock);
}

Waker::Waker() {
  int fds[2];
  // Non-blocking at both ends: wake() cannot hang on a full pipe, and the draining loop in wait()
  // stops once the pipe is empty.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_ = fds[0];
    write_ = fds[1];
  }
}

Waker::~Waker() {
  if (read_ >= 0) close(read_);
  if (write_ >= 0) close(write_);
}

void Waker::wake() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(write_, &byte, 1);  // a full pipe is awake already
}

void Waker::wait(const std::vector<socket_t>& sockets, int timeoutMs, std::vector<bool>& readable) {
  std::vector<pollfd> fds;
  fds.reserve(sockets.size() + 1);
  fds.push_back({read_, POLLIN, 0});
  for (socket_t sock : sockets) fds.push_back({sock, POLLIN, 0});
  readable.assign(sockets.size(), false);
  if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
  if (fds[0].revents) {
    char drain[64];
    // Several wakes collapse into one; a byte left behind would end the next wait at once.
    while (read(read_, drain, sizeof drain) > 0) {
    }
  }
  for (size_t i = 0; i < sockets.size(); ++i) {
    // Slot 0 is the pipe, so socket i sits at i + 1. Hangups and errors count as readable, so that
    // the next receive reports the end.
    readable[i] = (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
}

}  // namespace crovin::server
