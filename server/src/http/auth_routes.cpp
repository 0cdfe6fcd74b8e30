/*
 * Connects the account endpoints under /auth/v1/ to Accounts and turns its results into HTTP
 * answers. Apart from the health check, a handler passes requireApiKey first and then, where it
 * needs them, reads a JSON body or finds the caller from the bearer token. Each of those steps
 * sends its own error answer on failure, so the handler must return at once and write nothing
 * more. The handlers hold config and accounts by reference, so both must outlive the server.
 */
#include "http/auth_routes.h"

#include "http/http_common.h"

namespace crovin::server {

namespace {
std::optional<nlohmann::json> jsonBody(const httplib::Request& req, httplib::Response& res) {
  // With exceptions turned off, a parse failure gives a discarded value, which is not an object.
  // The one test below therefore covers broken text, an empty body and valid JSON of another kind
  // such as [1].
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object()) {
    sendAuthError(res, AuthError{400, "bad_json", "Could not parse request body as JSON"});
    return std::nullopt;
  }
  return body;
}

std::string textField(const nlohmann::json& body, const char* key) {
  // A missing key and a value of another type both become empty text: {"email": 5} reaches
  // Accounts as "". contains() must come first, because operator[] on a const object needs the key
  // to exist.
  return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : "";
}

void answer(httplib::Response& res, const AuthOutcome& outcome) {
  if (outcome.error) {
    sendAuthError(res, *outcome.error);
  } else {
    // Set only on this branch, since sendAuthError adds the same header itself.
    res.set_header("x-supabase-api-version", "2024-01-01");
    sendJson(res, 200, outcome.body);
  }
}

// The signed-in caller, or an error already answered: 401 without a usable token, 403 when the
// token's session has been signed out (the client then drops its session).
std::optional<TokenUser> requireUser(const httplib::Request& req, httplib::Response& res,
                                     const ServerConfig& config, Accounts& accounts) {
  const std::string token = bearerToken(req);
  // supabase-js sends the public key as the bearer token while nobody is signed in, so that counts
  // as no token rather than as a malformed one.
  if (token.empty() || token == config.publicKey) {
    sendAuthError(
        res, AuthError{401, "no_authorization", "This endpoint requires a valid Bearer token"});
    return std::nullopt;
  }
  TokenUser user;
  switch (accounts.checkAccessToken(token, user)) {
    case Accounts::TokenStatus::valid:
      return user;
    case Accounts::TokenStatus::sessionEnded:
      sendAuthError(res, AuthError{403, "session_not_found",
                                   "Session from session_id claim in JWT does not exist"});
      return std::nullopt;
    // Leaves the switch for the shared 401 below; the other two cases return on their own.
    case Accounts::TokenStatus::invalid:
      break;
  }
  sendAuthError(res, AuthError{401, "bad_jwt",
                               "invalid JWT: unable to parse or verify signature, token is "
                               "expired or malformed"});
  return std::nullopt;
}
}  // namespace

void registerAuthRoutes(httplib::Server& server, const ServerConfig& config, Accounts& accounts) {
  server.Post("/auth/v1/signup", [&](const httplib::Request& req, httplib::Response& res) {
    if (!requireApiKey(req, res, config)) return;
    auto body = jsonBody(req, res);
    if (!body) return;
    // Anything but an object under "data" is replaced by {}, so signUp always receives an object.
    const nlohmann::json metadata = body->contains("data") && (*body)["data"].is_object()
                                        ? (*body)["data"]
                                        : nlohmann::json::object();
    answer(res, accounts.signUp(textField(*body, "email"), textField(*body, "password"), metadata));
  });

  server.Post("/auth/v1/token", [&](const httplib::Request& req, httplib::Response& res) {
    if (!requireApiKey(req, res, config)) return;
    auto body = jsonBody(req, res);
    if (!body) return;
    // The grant comes from the request's parameters, not the JSON body. When it is absent the text
    // is empty and falls through to the refusal. The body is parsed before this, so a bad body is
    // reported first.
    const std::string grant = req.get_param_value("grant_type");
    if (grant == "password") {
      answer(res, accounts.signInWithPassword(textField(*body, "email"),
                                              textField(*body, "password"), req.remote_addr));
    } else if (grant == "refresh_token") {
      answer(res, accounts.refresh(textField(*body, "refresh_token")));
    } else {
      sendAuthError(res, AuthError{400, "validation_failed", "unsupported_grant_type: " + grant});
    }
  });

  server.Post("/auth/v1/logout", [&](const httplib::Request& req, httplib::Response& res) {
    if (!requireApiKey(req, res, config)) return;
    auto user = requireUser(req, res, config, accounts);
    if (!user) return;
    // An absent scope means global, but an empty one ("?scope=") is present and ends in the 400
    // below.
    const std::string scopeText = req.has_param("scope") ? req.get_param_value("scope") : "global";
    // Has no initial value: each branch must assign it or return before signOut is reached.
    SignOutScope scope;
    if (scopeText == "global") {
      scope = SignOutScope::global;
    } else if (scopeText == "local") {
      scope = SignOutScope::local;
    } else if (scopeText == "others") {
      scope = SignOutScope::others;
    } else {
      sendAuthError(res, AuthError{400, "validation_failed",
                                   "Unsupported logout scope \"" + scopeText + "\""});
      return;
    }
    accounts.signOut(*user, scope);
    res.status = 204;
  });

  server.Get("/auth/v1/user", [&](const httplib::Request& req, httplib::Response& res) {
    if (!requireApiKey(req, res, config)) return;
    auto user = requireUser(req, res, config, accounts);
    if (!user) return;
    answer(res, accounts.userJson(user->userId));
  });

  // Needs no API key and touches neither config nor accounts.
  server.Get("/auth/v1/health", [&](const httplib::Request&, httplib::Response& res) {
    sendJson(res, 200, {{"name", "crovin-server"}, {"description", "local account service"}});
  });

  server.Get("/auth/v1/settings", [&](const httplib::Request& req, httplib::Response& res) {
    if (!requireApiKey(req, res, config)) return;
    // mailer_autoconfirm is the inverse of confirmEmail: when confirmation is required, clients
    // are told false.
    sendJson(res, 200,
             {{"external", {{"email", true}, {"phone", false}}},
              {"disable_signup", false},
              {"mailer_autoconfirm", !config.confirmEmail}});
  });
}

}  // namespace crovin::server
