#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crovin::server {

// How much of a request head the service takes before it refuses it.
struct HeadLimits {
  size_t maxBytes = 32 * 1024;  // request line, headers and the blank line
  size_t maxHeaders = 100;
};

// What the service needs to know of a request before it hands it to a handler: whether its
// head has fully arrived, how long its body is and where it goes.
struct RequestHead {
  enum class State { incomplete, complete, refused };
  State state = State::incomplete;
  int refusalStatus = 0;  // 400, 415, 431 or 501 when refused
  std::string refusalReason;

  size_t length = 0;  // bytes of the head, blank line included
  std::string method;
  std::string path;  // the target without its query
  std::optional<uint64_t> contentLength;
  bool chunked = false;
  bool expectsContinue = false;
  std::string origin;  // the Origin header, for the CORS headers of a refusal
};

// Reads the head at the start of `bytes` (which may hold only part of it, or more than it).
// Refuses a head over the limits, a body length that is not one unsigned number, a transfer
// coding other than chunked and a compressed body.
RequestHead readRequestHead(std::string_view bytes, const HeadLimits& limits);

}  // namespace crovin::server
