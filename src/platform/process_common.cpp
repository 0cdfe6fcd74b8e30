/*
 * Turns a child's exit code into the status text that wait() reports.
 */
#include <cstdio>

#include "platform/process.h"

namespace crovin {

std::string exitCodeText(std::uint32_t code) {
  if ((code & 0x80000000u) != 0) {
    // The longest text, "0xffffffff", needs 11 bytes with its terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(code));
    return std::string("exit code: ") + hex;
  }
  return "exit code: " + std::to_string(code);
}

}  // namespace crovin
