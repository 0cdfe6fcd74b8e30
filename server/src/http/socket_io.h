#pragma once
#include <httplib.h>

#include <string>
#include <vector>

namespace crovin::server {

// The few socket operations the connection front needs, with the platform behind them.
// Sockets are httplib's `socket_t`.

enum class ReceiveResult { data, wouldBlock, closed };

// Reads what has already arrived without waiting; `received` is set on `data`.
ReceiveResult receiveAvailable(socket_t sock, char* buffer, size_t size, size_t& received);

// Waits up to `timeoutMs` for the socket to become readable (or writable).
bool waitReadable(socket_t sock, int timeoutMs);
bool waitWritable(socket_t sock, int timeoutMs);

// Sends every byte, waiting up to `timeoutMs` each time the socket's buffer is full.
bool sendAll(socket_t sock, const char* data, size_t size, int timeoutMs);

// Ends the sending direction only: the peer reads the answer to its end and may still send.
void shutdownWrite(socket_t sock);

// Shuts both directions down and closes.
void closeConnection(socket_t sock);

void socketAddress(socket_t sock, bool peer, std::string& ip, int& port);

// Lets the listening socket queue more connections than the HTTP library asks for.
void widenBacklog(socket_t listener, int backlog);

// Something one thread can wait on beside sockets and another can signal.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  void wake();

  // Waits up to `timeoutMs` until a socket is readable or `wake` was called (which it
  // clears). `readable[i]` tells about `sockets[i]`.
  void wait(const std::vector<socket_t>& sockets, int timeoutMs, std::vector<bool>& readable);

 private:
  socket_t read_ = INVALID_SOCKET;
  socket_t write_ = INVALID_SOCKET;
};

}  // namespace crovin::server
