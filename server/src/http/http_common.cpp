/*
 * Holds what the route handlers share: reading and checking request headers, and writing JSON
 * answers. The error helpers differ only in the body they build, and all of them finish in
 * sendJson, which sets status and content together. requireApiKey has already answered when it
 * returns false, so its caller must stop there; isAllowedHost and bearerToken only report and
 * leave the answer to the caller. No state is kept between calls.
 */
#include "http/http_common.h"

#include <algorithm>

#include "accounts/tokens.h"

namespace crovin::server {

std::vector<std::pair<std::string, std::string>> corsHeaders(const std::string& origin,
                                                             const ServerConfig& config) {
  if (origin.empty()) return {};
  const auto& allowed = config.corsOrigins;
  if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) return {};
  // The origin is echoed back, so the answer differs between origins; Vary tells caches not to
  // reuse one origin's copy for another.
  return {
      {"Access-Control-Allow-Origin", origin},
      {"Vary", "Origin"},
      {"Access-Control-Allow-Methods", "GET, POST, PATCH, PUT, DELETE, OPTIONS"},
      {"Access-Control-Allow-Headers",
       "authorization, apikey, content-type, x-client-info, x-supabase-api-version, prefer, "
       "accept-profile, content-profile, range, accept"},
      {"Access-Control-Expose-Headers", "content-range, x-supabase-api-version, content-profile"},
      {"Access-Control-Max-Age", "600"},
  };
}

void applyCors(const httplib::Request& req, httplib::Response& res, const ServerConfig& config) {
  // The error handler runs after the pre-routing handler has already answered CORS: a second
  // copy of each header makes browsers refuse the answer (WebKit reports "Load failed").
  if (res.has_header("Access-Control-Allow-Origin")) return;
  for (const auto& [name, value] : corsHeaders(req.get_header_value("Origin"), config)) {
    res.set_header(name, value);
  }
}

bool isAllowedHost(const std::string& host, const ServerConfig& config) {
  std::string name = host;
  // An IPv6 address contains colons itself, so the brackets mark its end and must be handled
  // before any cut at ':'. "[::1]:8080" becomes "[::1]", while "LocalHost:3000" takes the other
  // branch and ends as "localhost".
  if (!name.empty() && name.front() == '[') {
    const size_t close = name.find(']');
    if (close == std::string::npos) return false;
    name = name.substr(0, close + 1);
  } else {
    name = name.substr(0, name.find(':'));
  }
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 can be as plain char.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Without the emptiness test, a request with an empty Host would match a configuration that
  // names no host.
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]" ||
         (!config.host.empty() && name == config.host);
}

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  // Writes compact JSON with non-ASCII text left unescaped. The replace handler matters because
  // messages can echo request text, such as an unknown grant type, and dump would otherwise throw
  // on invalid UTF-8.
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void sendOrderedJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  // A media path that is not valid UTF-8 gets U+FFFD rather than failing the answer.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void sendAuthError(httplib::Response& res, const AuthError& error) {
  // The code appears under three names and the message under two, so clients that read either
  // error form find them. Fields in extra are merged afterwards and win over a key of the same
  // name.
  nlohmann::json body = {
      {"code", error.code},  {"error_code", error.code},           {"msg", error.message},
      {"error", error.code}, {"error_description", error.message},
  };
  // Most refusals carry no extra fields; `update` on a non-object would throw.
  if (error.extra.is_object()) body.update(error.extra);
  res.set_header("x-supabase-api-version", "2024-01-01");
  sendJson(res, error.status, body);
}

void sendRestError(httplib::Response& res, int status, const std::string& code,
                   const std::string& message) {
  // details and hint are sent as null rather than left out, so all four keys are present in the
  // body.
  sendJson(res, status,
           {{"code", code}, {"message", message}, {"details", nullptr}, {"hint", nullptr}});
}

void sendApiError(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, {{"error", message}});
}

bool requireApiKey(const httplib::Request& req, httplib::Response& res,
                   const ServerConfig& config) {
  const std::string key = req.get_header_value("apikey");
  // Handled apart from a wrong key so the client can tell a forgotten header from a bad value;
  // both are 401.
  if (key.empty()) {
    sendJson(res, 401,
             {{"message", "No API key found in request"},
              {"hint", "No `apikey` request header or url param was found."}});
    return false;
  }
  if (!constantTimeEquals(key, config.publicKey)) {
    sendJson(res, 401,
             {{"message", "Invalid API key"},
              {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
    return false;
  }
  return true;
}

std::string bearerToken(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  if (header.size() < 7) return "";
  // The scheme is matched in any letter case, with its trailing space as the seventh character, so
  // "BEARER abc" gives "abc" and "Basic abc" gives nothing.
  std::string scheme = header.substr(0, 7);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "bearer ") return "";
  // Skips extra spaces before the token. If only spaces follow the scheme, the result is empty,
  // the same as for a missing header.
  const size_t start = header.find_first_not_of(' ', 7);
  return start == std::string::npos ? "" : header.substr(start);
}

std::multimap<std::string, std::string> queryParams(const httplib::Request& req) {
  // A multimap keeps repeated names: "id=1&id=2" stays two entries.
  return std::multimap<std::string, std::string>(req.params.begin(), req.params.end());
}

}  // namespace crovin::server
