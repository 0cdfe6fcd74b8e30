// A client's request head as the service's front reads it before any handler: whatever the
// bytes, the reader ends with incomplete, complete or one of its refusals, and a complete head
// never claims more bytes than it was given or than the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using crovin::server::HeadLimits;
  using crovin::server::RequestHead;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const HeadLimits limits : {HeadLimits{}, HeadLimits{64, 3}}) {
    const RequestHead head = crovin::server::readRequestHead(bytes, limits);
    switch (head.state) {
      case RequestHead::State::complete:
        if (head.length == 0 || head.length > size || head.length > limits.maxBytes) std::abort();
        if (head.chunked && head.contentLength) std::abort();
        break;
      case RequestHead::State::refused:
        if (head.refusalStatus != 400 && head.refusalStatus != 415 && head.refusalStatus != 431 &&
            head.refusalStatus != 501) {
          std::abort();
        }
        if (head.refusalReason.empty()) std::abort();
        break;
      case RequestHead::State::incomplete:
        if (size > limits.maxBytes) std::abort();  // too much without an end is refused
        break;
    }
  }
  return 0;
}
