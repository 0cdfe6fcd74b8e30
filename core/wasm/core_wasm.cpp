// The C ABI the page calls: JSON text in, JSON text out. Every result is a string the
// caller releases with crovin_release; a failure is an error envelope, never a trap.
#include <cstdlib>
#include <cstring>
#include <string>

#include "crovin/json_api.h"

namespace {

char* copyOut(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

extern "C" {

// Runs one core operation: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
char* crovin_invoke(const char* operation, const char* argumentsJson) {
  return copyOut(
      crovin::invokeOperation(operation ? operation : "", argumentsJson ? argumentsJson : ""));
}

void crovin_release(char* text) { std::free(text); }

}  // extern "C"
