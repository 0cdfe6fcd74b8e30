/*
 * Provides the token primitives: unpadded base64url, HMAC and SHA-256 digests, random tokens and
 * UUIDs, and HS256 JWTs built from them. signJwt encodes header and payload, then signs that
 * encoded text; verifyJwt splits the token, recomputes the signature over the same text and looks
 * at the JSON only once it matches. Malformed or expired tokens come back as an empty optional,
 * while a failing random generator throws. The functions share no mutable state.
 */
#include "accounts/tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdio>
#include <stdexcept>

namespace crovin::server {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int alphabetIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

// The digest is 32 raw bytes that may include zeros, so the string is built with an explicit
// length.
std::string hmacSha256(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
  return std::string(reinterpret_cast<char*>(digest), length);
}
// Each three bytes become four characters. A remainder of one byte gives two characters and two
// bytes give three, with no "=" added; the reserve rounds up to the padded size.
std::string base64UrlEncode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The uint8_t casts matter: a negative char would sign-extend and overwrite the higher bits.
    const uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) |
                       (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
  } else if (rest == 2) {
    const uint32_t n =
        (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64UrlDecode(const std::string& text) {
  // One leftover character carries only six bits, too few for a byte, so no valid encoding has
  // this length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int value = alphabetIndex(c);
    if (value < 0) return std::nullopt;
    // Old bits are never cleared: they shift out at the top, and only the lowest `bits` count.
    // "QQ" collects 12 bits, emits 0x41 ("A") and leaves four filler bits unused.
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// The text is longer than byteCount: 32 random bytes give 43 characters.
std::string randomToken(size_t byteCount) {
  std::string bytes(byteCount, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(byteCount)) !=
      1) {
    throw std::runtime_error("the system random generator failed");
  }
  return base64UrlEncode(bytes);
}

std::string randomUuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("the system random generator failed");
  // Sets the version 4 nibble and, in byte 8, the RFC variant bits. 0xAB becomes 0x4B here; 0xFF
  // becomes 0xBF there.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, four dashes and the terminating zero.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

std::string sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string signJwt(const nlohmann::json& claims, const std::string& secret) {
  const std::string header = base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
  // dump() throws if a claim holds a string that is not valid UTF-8.
  const std::string payload = base64UrlEncode(claims.dump());
  const std::string signingInput = header + "." + payload;
  return signingInput + "." + base64UrlEncode(hmacSha256(secret, signingInput));
}

std::optional<nlohmann::json> verifyJwt(const std::string& token, const std::string& secret,
                                        int64_t nowSeconds) {
  const size_t firstDot = token.find('.');
  if (firstDot == std::string::npos) return std::nullopt;
  const size_t secondDot = token.find('.', firstDot + 1);
  // Exactly two dots are required.
  if (secondDot == std::string::npos || token.find('.', secondDot + 1) != std::string::npos) {
    return std::nullopt;
  }
  const auto header = base64UrlDecode(token.substr(0, firstDot));
  const auto payload = base64UrlDecode(token.substr(firstDot + 1, secondDot - firstDot - 1));
  const auto signature = base64UrlDecode(token.substr(secondDot + 1));
  if (!header || !payload || !signature) return std::nullopt;
  // The signature covers the received text up to the second dot, not a re-encoding, because
  // decoding and dumping again could change bytes.
  const std::string expected = hmacSha256(secret, token.substr(0, secondDot));
  if (!constantTimeEquals(expected, *signature)) return std::nullopt;
  // Only HS256 is accepted: the header cannot talk the verifier into another algorithm.
  const auto headerJson = nlohmann::json::parse(*header, nullptr, false);
  if (!headerJson.is_object() || headerJson.value("alg", "") != "HS256") return std::nullopt;
  // With exceptions turned off, a parse error yields a discarded value, which then fails the
  // is_object test.
  auto claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!claims.is_object()) return std::nullopt;
  // A token without a numeric exp is refused rather than treated as unlimited. One whose exp
  // equals nowSeconds has already expired.
  if (!claims.contains("exp") || !claims["exp"].is_number()) return std::nullopt;
  if (claims["exp"].get<double>() <= static_cast<double>(nowSeconds)) return std::nullopt;
  return claims;
}

bool constantTimeEquals(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp needs equal lengths. A length mismatch returns at once, so only the content
  // comparison takes time independent of the data.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace crovin::server
