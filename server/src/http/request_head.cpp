/*
 * Parses an HTTP request head from a byte buffer, taking just what is needed to route the request
 * and find where its body ends. No state is kept between calls, so after an incomplete result the
 * caller passes the longer buffer again from its start. The request line is read first, then each
 * header, until a blank line completes the head or a broken rule refuses it.
 */
#include "http/request_head.h"

#include <algorithm>
#include <cctype>

namespace crovin::server {

namespace {
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The casts matter because tolower is undefined for negative values, which a plain char above
  // 127 can have.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Keeps whatever was read before the refusal. The origin is therefore present only if its header
// came before the offending line.
RequestHead refuse(RequestHead head, int status, std::string reason) {
  head.state = RequestHead::State::refused;
  head.refusalStatus = status;
  head.refusalReason = std::move(reason);
  return head;
}

std::optional<uint64_t> unsignedNumber(std::string_view text) {
  // Eighteen digits stay below 10^18, which fits in 64 bits, so the loop cannot overflow. Longer
  // texts are refused even when they are only padded with zeros.
  if (text.empty() || text.size() > 18) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}
}  // namespace

RequestHead readRequestHead(std::string_view bytes, const HeadLimits& limits) {
  RequestHead head;
  size_t lineStart = 0;
  size_t headerCount = 0;
  bool sawRequestLine = false;
  while (true) {
    const size_t newline = bytes.find('\n', lineStart);
    if (newline == std::string_view::npos) {
      // Without this test, a peer that sends no newline could make the buffer grow while the head
      // stays incomplete.
      if (bytes.size() > limits.maxBytes) return refuse(head, 431, "the request head is too large");
      return head;  // incomplete
    }
    // The count runs through this newline, so a head of exactly maxBytes passes. Body bytes
    // already in the buffer do not count.
    if (newline + 1 > limits.maxBytes) return refuse(head, 431, "the request head is too large");
    std::string_view line = bytes.substr(lineStart, newline - lineStart);
    // The carriage return is optional, so lines ended by a bare newline are read as well.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lineStart = newline + 1;

    if (!sawRequestLine) {
      sawRequestLine = true;
      const size_t firstSpace = line.find(' ');
      const size_t secondSpace =
          firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
      if (secondSpace == std::string_view::npos) {
        return refuse(head, 400, "the request line is not METHOD TARGET VERSION");
      }
      head.method = std::string(line.substr(0, firstSpace));
      const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
      // With no question mark, find gives npos and substr keeps the whole target; /a?x=1 becomes
      // /a.
      head.path = std::string(target.substr(0, target.find('?')));
      continue;
    }
    if (line.empty()) break;  // the blank line ends the head

    // With a limit of 100, the 101st header is refused. Repeated and unrecognised headers count
    // too.
    if (++headerCount > limits.maxHeaders) {
      return refuse(head, 431,
                    "the request has more than " + std::to_string(limits.maxHeaders) + " headers");
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return refuse(head, 400, "a request header has no name");
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (equalsIgnoringCase(name, "Content-Length")) {
      const auto length = unsignedNumber(value);
      // Two different lengths would let two readers of the stream disagree on where the body ends.
      if (!length || (head.contentLength && *head.contentLength != *length)) {
        return refuse(head, 400, "the Content-Length header is not one number");
      }
      head.contentLength = length;
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
      // The value must be that one word, so a list such as "gzip, chunked" is refused.
      if (!equalsIgnoringCase(value, "chunked")) {
        return refuse(head, 501, "only the chunked transfer coding is understood");
      }
      head.chunked = true;
    } else if (equalsIgnoringCase(name, "Content-Encoding")) {
      // A compressed body would be inflated before any size limit could see it.
      if (!value.empty() && !equalsIgnoringCase(value, "identity")) {
        return refuse(head, 415, "compressed request bodies are not accepted");
      }
    } else if (equalsIgnoringCase(name, "Expect")) {
      head.expectsContinue = equalsIgnoringCase(value, "100-continue");
    } else if (equalsIgnoringCase(name, "Origin")) {
      head.origin = std::string(value);
    }
  }
  // At this point lineStart is just past the blank line, so the length is also the offset of the
  // first body byte.
  head.length = lineStart;
  if (head.chunked) head.contentLength.reset();  // the chunks say where the body ends
  head.state = RequestHead::State::complete;
  return head;
}

}  // namespace crovin::server
