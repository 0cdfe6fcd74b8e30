#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "accounts/attempt_limiter.h"
#include "accounts/db.h"
#include "config.h"

namespace crovin::server {

// A refusal the account endpoints answer with: HTTP status, machine code and message.
struct AuthError {
  int status = 0;
  std::string code;
  std::string message;
  nlohmann::json extra = nlohmann::json::object();  // merged into the error body
};

struct AuthOutcome {
  nlohmann::json body;  // a session, or a user when no session is issued
  std::optional<AuthError> error;
};

// Who an access token speaks for, once its signature, expiry and session are checked.
struct TokenUser {
  std::string userId;
  std::string sessionId;
  std::string email;
};

enum class SignOutScope { global, local, others };

class Accounts {
 public:
  Accounts(Database& db, const ServerConfig& config, std::string signingSecret);

  AuthOutcome signUp(const std::string& email, const std::string& password,
                     const nlohmann::json& metadata);
  // `clientAddress` is where the request came from: wrong passwords are limited per address
  // and per account.
  AuthOutcome signInWithPassword(const std::string& email, const std::string& password,
                                 const std::string& clientAddress);
  AuthOutcome refresh(const std::string& refreshToken);
  void signOut(const TokenUser& user, SignOutScope scope);
  AuthOutcome userJson(const std::string& userId);

  // The user behind a bearer token; nothing for the public key, a forged or expired token or
  // one whose session has been signed out.
  std::optional<TokenUser> authenticate(const std::string& accessToken);

  // The same check, telling a bad token apart from a signed-out session.
  enum class TokenStatus { valid, invalid, sessionEnded };
  TokenStatus checkAccessToken(const std::string& accessToken, TokenUser& user);

  // Terminal commands.
  std::optional<std::string> userIdForEmail(const std::string& email);
  bool confirmEmail(const std::string& email);

 private:
  nlohmann::json issueSession(const std::string& userId, const std::string& sessionId,
                              const std::string& refreshToken);
  // A fresh random token when `parentToken` is empty, else the parent's derived child.
  std::string newRefreshToken(const std::string& sessionId, std::optional<int64_t> parentId,
                              const std::string& parentToken);
  std::string childRefreshToken(const std::string& parentToken) const;
  nlohmann::json loadUser(const std::string& userId);

  Database& db_;
  const ServerConfig& config_;
  std::string secret_;
  AttemptLimiter failuresPerAccount_{5, 60 * 1000000LL};
  AttemptLimiter failuresPerAddress_{30, 60 * 1000000LL};
};

// Loads a secret kept in a file of the data folder (the token-signing secret, the per-user
// key), creating it with mode 0600 on first start.
Result<std::string> loadOrCreateSecretFile(const std::string& path);

}  // namespace crovin::server
