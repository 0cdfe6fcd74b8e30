// Bearer tokens and refresh tokens as clients present them. A token verifies only when its
// signature is the service's own; base64url decoding and encoding agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "accounts/tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace crovin::server;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string secret = "fuzzing-secret-fuzzing-secret-fuzzing!";

  if (const auto decoded = base64UrlDecode(text)) {
    if (base64UrlDecode(base64UrlEncode(*decoded)) != decoded) std::abort();
  }
  if (const auto claims = verifyJwt(text, secret, 1000)) {
    // Only a token signed with the secret verifies; re-signing its claims must verify too.
    if (!claims->is_object() || !verifyJwt(signJwt(*claims, secret), secret, 1000)) std::abort();
  }
  // Claims from the input, signed by the service, verify until they expire and never after.
  auto claims = nlohmann::json::parse(text, nullptr, false);
  if (claims.is_object()) {
    claims["exp"] = 2000;
    const std::string token = signJwt(claims, secret);
    if (!verifyJwt(token, secret, 1000) || verifyJwt(token, secret, 2000)) std::abort();
    if (verifyJwt(token, secret + "x", 1000)) std::abort();
  }
  return 0;
}
