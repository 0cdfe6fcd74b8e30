#pragma once
#include <string>

namespace crovin::server {

// argon2id hash in libsodium's self-describing text form. At most two hashes run at once,
// which bounds the memory a burst of sign-ins can take.
std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& hash, const std::string& password);

// Spends the same work as a real check, for sign-ins with an unknown address.
void burnPasswordCheck(const std::string& password);

}  // namespace crovin::server
