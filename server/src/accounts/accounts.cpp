/*
 * Registers and signs in users, issues and rotates their sessions, and checks the access tokens
 * they present, all against the SQLite tables. A sign-in writes a session row, stores the digest
 * of a refresh token under it and returns a signed access token that names the session; a refresh
 * revokes the presented token and stores its derived child. Checking an access token also looks up
 * its session row, so deleting that row ends both kinds of token. The private helpers run
 * statements without taking the database lock, so their callers hold it, while password hashing
 * stays outside it.
 */
#include "accounts/accounts.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "accounts/passwords.h"
#include "accounts/time_text.h"
#include "accounts/tokens.h"
#include "platform/os.h"

namespace crovin::server {

namespace {
// The refusal text in signUp spells out the same 6, so change both together.
constexpr size_t kMinPasswordLength = 6;

std::string lowerAscii(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 0x7F are where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Text of nothing but whitespace ends here; going on would pass npos to substr, which throws.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A plain shape check: one '@', something before it, a dot in the domain, no spaces.
bool looksLikeEmail(const std::string& email) {
  const size_t at = email.find('@');
  if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) {
    return false;
  }
  const std::string domain = email.substr(at + 1);
  const size_t dot = domain.find('.');
  // Looks at the first dot only: "x.com" has it at 1 of 5 characters and passes, ".com" fails on
  // 0, and "com." fails because nothing follows the dot.
  if (dot == std::string::npos || dot == 0 || dot + 1 >= domain.size()) return false;
  if (email.size() > 254) return false;
  // Printable ASCII only: control, zero-width and look-alike letters from other scripts would
  // make an address that displays like someone else's.
  return std::all_of(email.begin(), email.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F;
  });
}

AuthError error(int status, std::string code, std::string message) {
  return AuthError{status, std::move(code), std::move(message), nlohmann::json::object()};
}

// Token times are whole seconds while the database keeps microseconds; the division drops the
// rest, so 1999999 becomes 1.
int64_t nowSeconds() { return nowMicros() / 1000000; }

nlohmann::json timestampOrNull(const Statement& row, int column) {
  // integer() reads a NULL column as 0, which would turn "not yet" into a real date.
  if (row.isNull(column)) return nullptr;
  return isoTimestamp(row.integer(column));
}
}  // namespace

// Both the database and the configuration are held by reference, so they must outlive this object.
Accounts::Accounts(Database& db, const ServerConfig& config, std::string signingSecret)
    : db_(db), config_(config), secret_(std::move(signingSecret)) {}

// Gives JSON null when the id has no row; userJson turns that into a 403.
nlohmann::json Accounts::loadUser(const std::string& userId) {
  auto row = db_.prepare(
      "SELECT id, email, user_metadata, email_confirmed_at, last_sign_in_at, created_at, "
      "updated_at FROM users WHERE id = ?1");
  row.bind(1, userId);
  if (!row.step()) return nullptr;
  // With exceptions switched off, unparsable text yields a discarded value; that is no object
  // either, so the next line replaces it with an empty one.
  auto metadata = nlohmann::json::parse(row.text(2), nullptr, false);
  if (!metadata.is_object()) metadata = nlohmann::json::object();
  return {
      {"id", row.text(0)},
      {"aud", "authenticated"},
      {"role", "authenticated"},
      {"email", row.text(1)},
      {"email_confirmed_at", timestampOrNull(row, 3)},
      {"confirmed_at", timestampOrNull(row, 3)},
      {"phone", ""},
      {"last_sign_in_at", timestampOrNull(row, 4)},
      {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
      {"user_metadata", metadata},
      {"identities", nlohmann::json::array()},
      {"created_at", isoTimestamp(row.integer(5))},
      {"updated_at", isoTimestamp(row.integer(6))},
      {"is_anonymous", false},
  };
}

// The two parent arguments go together: sign-up and password sign-in pass neither, refresh passes
// the parent's row id and its plain text. The caller must hand on the returned token, since the
// database can't give it back.
std::string Accounts::newRefreshToken(const std::string& sessionId, std::optional<int64_t> parentId,
                                      const std::string& parentToken) {
  // A rotated token is derived from its parent with the signing secret, so a parent presented
  // again inside the reuse window leads to the same child: only its digest is stored.
  const std::string token = parentToken.empty() ? randomToken(24) : childRefreshToken(parentToken);
  auto insert = db_.prepare(
      "INSERT INTO refresh_tokens (token_hash, session_id, parent_id, created_at) "
      "VALUES (?1, ?2, ?3, ?4)");
  insert.bind(1, sha256Hex(token)).bind(2, sessionId).bind(4, nowMicros());
  if (parentId) {
    insert.bind(3, *parentId);
  } else {
    insert.bindNull(3);
  }
  insert.run();
  return token;
}

// The result depends only on the secret and the parent, which lets refresh find a child again
// without having stored it. Changing the prefix, the length or the secret breaks that: a parent
// reused inside the window would no longer lead to its child, and refresh would end the session.
// The 24 bytes encode to 32 characters without padding.
std::string Accounts::childRefreshToken(const std::string& parentToken) const {
  return base64UrlEncode(hmacSha256(secret_, "refresh-token-child:" + parentToken).substr(0, 24));
}

// Only builds the answer and writes nothing, so callers store the session and the refresh token
// first. The user row must exist as well: loadUser gives null for a missing one, and value()
// throws on null.
nlohmann::json Accounts::issueSession(const std::string& userId, const std::string& sessionId,
                                      const std::string& refreshToken) {
  nlohmann::json user = loadUser(userId);
  const int64_t issuedAt = nowSeconds();
  // One clock reading feeds "iat", "exp" and "expires_at", so they agree: issued at 1000 with a
  // lifetime of 3600, all expiry fields say 4600.
  const int64_t expiresAt = issuedAt + config_.accessTokenSeconds;
  const nlohmann::json claims = {
      {"sub", userId},
      {"email", user.value("email", "")},
      {"aud", "authenticated"},
      {"role", "authenticated"},
      {"session_id", sessionId},
      {"iat", issuedAt},
      {"exp", expiresAt},
      {"iss", "crovin-server"},
      {"is_anonymous", false},
      {"user_metadata", user["user_metadata"]},
      {"app_metadata", user["app_metadata"]},
  };
  return {
      {"access_token", signJwt(claims, secret_)},
      {"token_type", "bearer"},
      {"expires_in", config_.accessTokenSeconds},
      {"expires_at", expiresAt},
      {"refresh_token", refreshToken},
      {"user", user},
  };
}

AuthOutcome Accounts::signUp(const std::string& rawEmail, const std::string& password,
                             const nlohmann::json& metadata) {
  const std::string email = lowerAscii(trim(rawEmail));
  if (email.empty()) {
    return {nullptr, error(400, "validation_failed", "To signup, please provide your email")};
  }
  if (!looksLikeEmail(email)) {
    return {nullptr,
            error(400, "validation_failed", "Unable to validate email address: invalid format")};
  }
  if (password.empty()) {
    return {nullptr, error(422, "validation_failed", "Signup requires a valid password")};
  }
  if (password.size() < kMinPasswordLength) {
    AuthError weak = error(422, "weak_password", "Password should be at least 6 characters.");
    weak.extra = {{"weak_password", {{"reasons", {"length"}}}}};
    return {nullptr, weak};
  }
  {
    // An early look that spares the hashing when the address is taken. The block releases the lock
    // before the slow work starts.
    auto lock = db_.lock();
    auto existing = db_.prepare("SELECT 1 FROM users WHERE email = ?1");
    existing.bind(1, email);
    if (existing.step()) {
      return {nullptr, error(422, "user_already_exists", "User already registered")};
    }
  }
  const std::string hash = hashPassword(password);  // slow on purpose: outside the lock

  // The lock is declared before the transaction, so on each return the transaction is destroyed
  // first and any rollback still runs under the lock.
  auto lock = db_.lock();
  Transaction tx(db_);
  // Asked again because another sign-up may have taken the address while the lock was free.
  // Without this the UNIQUE column would make the insert throw instead of giving a 422.
  auto existing = db_.prepare("SELECT 1 FROM users WHERE email = ?1");
  existing.bind(1, email);
  if (existing.step()) {
    return {nullptr, error(422, "user_already_exists", "User already registered")};
  }
  const std::string userId = randomUuid();
  const int64_t now = nowMicros();
  auto insert = db_.prepare(
      "INSERT INTO users (id, email, password_hash, user_metadata, email_confirmed_at, "
      "last_sign_in_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)");
  insert.bind(1, userId).bind(2, email).bind(3, hash);
  insert.bind(4, (metadata.is_object() ? metadata : nlohmann::json::object()).dump());
  // When confirmation is required, both times stay NULL, and signInWithPassword refuses the
  // account until email_confirmed_at is set.
  if (config_.confirmEmail) {
    insert.bindNull(5).bindNull(6);
  } else {
    insert.bind(5, now).bind(6, now);
  }
  insert.bind(7, now);
  insert.run();

  if (config_.confirmEmail) {
    // The user row is kept but no session is made, so the body is a bare user without tokens.
    tx.commit();
    nlohmann::json user = loadUser(userId);
    user["confirmation_sent_at"] = isoTimestamp(now);
    return {user, std::nullopt};
  }
  const std::string sessionId = randomUuid();
  db_.prepare("INSERT INTO sessions (id, user_id, created_at) VALUES (?1, ?2, ?3)")
      .bind(1, sessionId)
      .bind(2, userId)
      .bind(3, now)
      .run();
  const std::string refreshToken = newRefreshToken(sessionId, std::nullopt, "");
  // Built before the commit: the same connection sees its own uncommitted rows, and if this
  // throws, the user and session rows are rolled back together.
  nlohmann::json session = issueSession(userId, sessionId, refreshToken);
  tx.commit();
  return {session, std::nullopt};
}

AuthOutcome Accounts::signInWithPassword(const std::string& rawEmail, const std::string& password,
                                         const std::string& clientAddress) {
  const std::string email = lowerAscii(trim(rawEmail));
  const AuthError invalid = error(400, "invalid_credentials", "Invalid login credentials");
  if (email.empty() || password.empty()) {
    return {nullptr, error(400, "validation_failed", "missing email or phone")};
  }
  // The normalized address is the key, so other letter case or outer spaces count against the same
  // account.
  const std::string accountKey = email;
  const std::string addressKey = clientAddress;
  const int64_t started = nowMicros();
  // Checked before any password work. Five failures on one account, or thirty from one client
  // address, within 60 seconds lead to the 429.
  if (!failuresPerAccount_.allowed(accountKey, started) ||
      !failuresPerAddress_.allowed(addressKey, started)) {
    return {nullptr, error(429, "over_request_rate_limit", "Request rate limit reached")};
  }
  // Shared by the unknown address and the wrong password, so both give the same answer and both
  // count against the two limits.
  const auto refuse = [&] {
    failuresPerAccount_.recordFailure(accountKey, nowMicros());
    failuresPerAddress_.recordFailure(addressKey, nowMicros());
    return AuthOutcome{nullptr, invalid};
  };
  std::string userId, hash;
  bool confirmed = false;
  {
    // Copies what is needed and lets go of the lock, so the password check below doesn't hold up
    // other requests.
    auto lock = db_.lock();
    auto row =
        db_.prepare("SELECT id, password_hash, email_confirmed_at FROM users WHERE email = ?1");
    row.bind(1, email);
    if (row.step()) {
      userId = row.text(0);
      hash = row.text(1);
      confirmed = !row.isNull(2);
    }
  }
  if (userId.empty()) {
    burnPasswordCheck(password);  // an unknown address takes as long as a wrong password
    return refuse();
  }
  if (!verifyPassword(hash, password)) return refuse();
  // Comes after the password check, so only a caller who knows the password learns that the
  // account is unconfirmed. It is not counted as a failure.
  if (!confirmed) return {nullptr, error(400, "email_not_confirmed", "Email not confirmed")};

  auto lock = db_.lock();
  Transaction tx(db_);
  const int64_t now = nowMicros();
  // Runs before issueSession, which reads the row back, so the returned user shows this sign-in.
  db_.prepare("UPDATE users SET last_sign_in_at = ?1 WHERE id = ?2")
      .bind(1, now)
      .bind(2, userId)
      .run();
  const std::string sessionId = randomUuid();
  db_.prepare("INSERT INTO sessions (id, user_id, created_at) VALUES (?1, ?2, ?3)")
      .bind(1, sessionId)
      .bind(2, userId)
      .bind(3, now)
      .run();
  const std::string refreshToken = newRefreshToken(sessionId, std::nullopt, "");
  nlohmann::json session = issueSession(userId, sessionId, refreshToken);
  tx.commit();
  return {session, std::nullopt};
}

AuthOutcome Accounts::refresh(const std::string& refreshToken) {
  if (refreshToken.empty()) {
    return {nullptr, error(400, "validation_failed", "Refresh Token is required")};
  }
  // Lock and transaction cover both the lookup and the revocation. Two requests with the same
  // token therefore run one after the other, and the second finds revoked_at set.
  auto lock = db_.lock();
  Transaction tx(db_);
  // Deleting a session deletes its refresh tokens too, so a token from a signed-out session ends
  // up as not found.
  auto row = db_.prepare(
      "SELECT t.id, t.session_id, t.revoked_at, s.user_id FROM refresh_tokens t "
      "JOIN sessions s ON s.id = t.session_id WHERE t.token_hash = ?1");
  row.bind(1, sha256Hex(refreshToken));
  if (!row.step()) {
    return {nullptr, error(400, "refresh_token_not_found",
                           "Invalid Refresh Token: Refresh Token Not Found")};
  }
  const int64_t tokenId = row.integer(0);
  const std::string sessionId = row.text(1);
  const bool revoked = !row.isNull(2);
  const int64_t revokedAt = revoked ? row.integer(2) : 0;
  const std::string userId = row.text(3);
  const int64_t now = nowMicros();

  if (revoked) {
    // Two tabs or a retry racing each other present the same token twice: within the reuse
    // window each of them gets the session's one active token, so neither revokes the other's.
    // Later, a reused token means it leaked, so the whole session ends.
    if (now - revokedAt <= config_.refreshReuseSeconds * 1000000) {
      // Follows the chain of derived children to the one not yet revoked. If A became B and B
      // became C, presenting A derives B, finds it revoked, derives C and returns it. No new
      // refresh row is written, only a new access token is signed. A missing child or 16 steps
      // without an active one falls through to ending the session.
      std::string candidate = refreshToken;
      for (int depth = 0; depth < 16; ++depth) {
        candidate = childRefreshToken(candidate);
        auto child = db_.prepare(
            "SELECT revoked_at FROM refresh_tokens WHERE token_hash = ?1 AND session_id = ?2");
        child.bind(1, sha256Hex(candidate)).bind(2, sessionId);
        if (!child.step()) break;
        if (child.isNull(0)) {
          nlohmann::json session = issueSession(userId, sessionId, candidate);
          tx.commit();
          return {session, std::nullopt};
        }
      }
    }
    db_.prepare("DELETE FROM sessions WHERE id = ?1").bind(1, sessionId).run();
    // Needed although the answer is a refusal: leaving without a commit would roll the deletion
    // back and keep the session alive.
    tx.commit();
    return {nullptr,
            error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used")};
  }

  // Revoking the parent and storing its child share one transaction, so an interruption leaves
  // either the old token active or the new one in place.
  db_.prepare("UPDATE refresh_tokens SET revoked_at = ?1 WHERE id = ?2")
      .bind(1, now)
      .bind(2, tokenId)
      .run();
  const std::string next = newRefreshToken(sessionId, tokenId, refreshToken);
  nlohmann::json session = issueSession(userId, sessionId, next);
  tx.commit();
  return {session, std::nullopt};
}

// Deleting session rows is enough: their refresh tokens go by cascade, and checkAccessToken no
// longer finds the session. Each case is a single statement, so no explicit transaction is needed.
void Accounts::signOut(const TokenUser& user, SignOutScope scope) {
  auto lock = db_.lock();
  switch (scope) {
    case SignOutScope::global:
      db_.prepare("DELETE FROM sessions WHERE user_id = ?1").bind(1, user.userId).run();
      break;
    case SignOutScope::local:
      db_.prepare("DELETE FROM sessions WHERE id = ?1").bind(1, user.sessionId).run();
      break;
    case SignOutScope::others:
      db_.prepare("DELETE FROM sessions WHERE user_id = ?1 AND id <> ?2")
          .bind(1, user.userId)
          .bind(2, user.sessionId)
          .run();
      break;
  }
}

AuthOutcome Accounts::userJson(const std::string& userId) {
  auto lock = db_.lock();
  nlohmann::json user = loadUser(userId);
  if (user.is_null()) {
    return {nullptr, error(403, "user_not_found", "User from sub claim in JWT does not exist")};
  }
  return {user, std::nullopt};
}

std::optional<TokenUser> Accounts::authenticate(const std::string& accessToken) {
  TokenUser user;
  if (checkAccessToken(accessToken, user) != TokenStatus::valid) return std::nullopt;
  return user;
}

// Signature and expiry are checked before the database is touched. The user is filled in before
// the session lookup, so it is also set when the answer is sessionEnded.
Accounts::TokenStatus Accounts::checkAccessToken(const std::string& accessToken, TokenUser& user) {
  auto claims = verifyJwt(accessToken, secret_, nowSeconds());
  if (!claims) return TokenStatus::invalid;
  // A claim that is missing or not a string reads as empty; an empty user or session id is refused
  // below, an empty email is not.
  const auto text = [&](const char* key) {
    return claims->contains(key) && (*claims)[key].is_string() ? (*claims)[key].get<std::string>()
                                                               : std::string();
  };
  user = TokenUser{text("sub"), text("session_id"), text("email")};
  if (user.userId.empty() || user.sessionId.empty()) return TokenStatus::invalid;
  auto lock = db_.lock();
  auto row = db_.prepare("SELECT 1 FROM sessions WHERE id = ?1 AND user_id = ?2");
  row.bind(1, user.sessionId).bind(2, user.userId);
  return row.step() ? TokenStatus::valid : TokenStatus::sessionEnded;
}

std::optional<std::string> Accounts::userIdForEmail(const std::string& email) {
  auto lock = db_.lock();
  auto row = db_.prepare("SELECT id FROM users WHERE email = ?1");
  row.bind(1, lowerAscii(trim(email)));
  if (!row.step()) return std::nullopt;
  return row.text(0);
}

// Returns whether the account exists, not whether this call changed it. The IS NULL condition
// keeps the first confirmation time when the command is repeated.
bool Accounts::confirmEmail(const std::string& email) {
  auto lock = db_.lock();
  auto update = db_.prepare(
      "UPDATE users SET email_confirmed_at = ?1, updated_at = ?1 WHERE email = ?2 AND "
      "email_confirmed_at IS NULL");
  update.bind(1, nowMicros()).bind(2, lowerAscii(trim(email))).run();
  auto exists = db_.prepare("SELECT 1 FROM users WHERE email = ?1");
  exists.bind(1, lowerAscii(trim(email)));
  return exists.step();
}

Result<std::string> loadOrCreateSecretFile(const std::string& path) {
  // Permissions are narrowed before the content is read. This has to succeed for a path that
  // doesn't exist yet, or the creation below is never reached.
  if (!restrictToOwner(path).ok()) {
    return Result<std::string>::fail("cannot limit " + path + " to its owner");
  }
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::stringstream content;
      content << in.rdbuf();
      // Drops the newline that is appended on creation, so later starts get exactly the secret the
      // first one returned.
      std::string secret = trim(content.str());
      if (secret.size() >= 32) return Result<std::string>::ok(secret);
      // A short secret is refused, not overwritten, since a new one would invalidate whatever was
      // signed with the old.
      return Result<std::string>::fail("the secret in " + path +
                                       " is too short; remove it to make a new one");
    }
  }
  const std::string secret = randomToken(48);
  if (!createPrivateFile(path, secret + "\n").ok()) {
    return Result<std::string>::fail("cannot write the secret " + path);
  }
  return Result<std::string>::ok(secret);
}

}  // namespace crovin::server
