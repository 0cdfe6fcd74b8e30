/*
 * Gives sockets timed waits, reads that return when nothing has arrived, and complete sends, using
 * WSAPoll for the waiting. Receiving checks for pending bytes before it calls recv, and sendAll
 * waits for room before each send. Waker polls its own UDP socket together with the caller's
 * sockets, so a datagram from wake() ends wait() before its timeout.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "http/socket_io.h"

namespace crovin::server {

namespace {
bool waitFor(socket_t sock, short events, int timeoutMs) {
  WSAPOLLFD fd{sock, events, 0};
  return WSAPoll(&fd, 1, timeoutMs) > 0;
}
}  // namespace

ReceiveResult receiveAvailable(socket_t sock, char* buffer, size_t size, size_t& received) {
  u_long available = 0;
  if (ioctlsocket(sock, FIONREAD, &available) != 0) return ReceiveResult::closed;
  // Zero pending bytes can mean a quiet peer or a closed one. A poll with no timeout tells them
  // apart: a closed connection polls as ready, and recv below then returns 0.
  if (available == 0 && !waitFor(sock, POLLRDNORM, 0)) return ReceiveResult::wouldBlock;
  const int n = recv(sock, buffer, static_cast<int>(size), 0);
  if (n > 0) {
    received = static_cast<size_t>(n);
    return ReceiveResult::data;
  }
  return ReceiveResult::closed;
}

bool waitReadable(socket_t sock, int timeoutMs) { return waitFor(sock, POLLRDNORM, timeoutMs); }
bool waitWritable(socket_t sock, int timeoutMs) { return waitFor(sock, POLLWRNORM, timeoutMs); }

bool sendAll(socket_t sock, const char* data, size_t size, int timeoutMs) {
  size_t sent = 0;
  while (sent < size) {
    // The send carries no non-blocking flag, so the wait comes first; the timeout starts afresh
    // for each piece.
    if (!waitWritable(sock, timeoutMs)) return false;
    const int n = send(sock, data + sent, static_cast<int>(size - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void shutdownWrite(socket_t sock) { shutdown(sock, SD_SEND); }

void closeConnection(socket_t sock) {
  shutdown(sock, SD_BOTH);
  closesocket(sock);
}

// Windows has no pipe that WSAPoll can wait on: the waker is a UDP socket on the loopback that
// sends itself a byte.
Waker::Waker() {
  read_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // The port is still 0 here, which lets the system pick a free one; getsockname then reads it
  // back, so that write_ can connect to it.
  bind(read_, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(read_, reinterpret_cast<sockaddr*>(&address), &length);
  write_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  connect(write_, reinterpret_cast<sockaddr*>(&address), length);
  u_long nonBlocking = 1;
  // The draining loop in wait() ends when recv fails on an empty socket; in blocking mode it would
  // hang there.
  ioctlsocket(read_, FIONBIO, &nonBlocking);
}

Waker::~Waker() {
  closesocket(read_);
  closesocket(write_);
}

void Waker::wake() {
  const char byte = 1;
  send(write_, &byte, 1, 0);
}

void Waker::wait(const std::vector<socket_t>& sockets, int timeoutMs, std::vector<bool>& readable) {
  std::vector<WSAPOLLFD> fds;
  fds.push_back({read_, POLLRDNORM, 0});
  for (socket_t sock : sockets) fds.push_back({sock, POLLRDNORM, 0});
  // Filled before the poll, so a timeout or failure leaves one false for each socket.
  readable.assign(sockets.size(), false);
  if (WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs) <= 0) return;
  if (fds[0].revents) {
    char drain[64];
    while (recv(read_, drain, sizeof drain, 0) > 0) {
    }
  }
  for (size_t i = 0; i < sockets.size(); ++i) {
    // The waker holds slot 0, which shifts the sockets by one. Hangups and errors are reported as
    // readable too, so the caller goes on to receive and finds the end.
    readable[i] = (fds[i + 1].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
  }
}

}  // namespace crovin::server
