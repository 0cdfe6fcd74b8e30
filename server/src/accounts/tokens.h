#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace crovin::server {

std::string base64UrlEncode(const std::string& bytes);
std::optional<std::string> base64UrlDecode(const std::string& text);

// Random bytes from the operating system's generator, as base64url text.
std::string randomToken(size_t byteCount);
std::string randomUuid();

// SHA-256 of a text, hex encoded: refresh tokens are stored only as this digest.
std::string sha256Hex(const std::string& text);

// HMAC-SHA-256 of `data` under `key`, as raw bytes.
std::string hmacSha256(const std::string& key, const std::string& data);

// Compact JWS with HS256 over the given claims.
std::string signJwt(const nlohmann::json& claims, const std::string& secret);

// The claims of a token whose signature is valid and whose `exp` lies after `nowSeconds`;
// nothing otherwise.
std::optional<nlohmann::json> verifyJwt(const std::string& token, const std::string& secret,
                                        int64_t nowSeconds);

bool constantTimeEquals(const std::string& a, const std::string& b);

}  // namespace crovin::server
