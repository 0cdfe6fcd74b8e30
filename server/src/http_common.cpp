/*
 * Shapes HTTP replies and reads credentials from requests. The three error senders differ only in
 * the JSON body they build and all finish in sendJson, which sets status and content.
 * requireApiKey writes its own 401 through the same path, so a handler that gets false has only to
 * return.
 */
#include "http_common.h"

#include <algorithm>

#include "tokens.h"

namespace crovin::server {

void applyCors(const httplib::Request& req, httplib::Response& res, const ServerConfig& config) {
  const std::string origin = req.get_header_value("Origin");
  if (origin.empty()) return;
  const auto& allowed = config.corsOrigins;
  // The origin must match an entry exactly. Without these headers a browser keeps the reply from
  // the calling page.
  if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) return;
  res.set_header("Access-Control-Allow-Origin", origin);
  // The reply names one origin, so a shared cache must not hand it to a page from another.
  res.set_header("Vary", "Origin");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PATCH, PUT, DELETE, OPTIONS");
  res.set_header("Access-Control-Allow-Headers",
                 "authorization, apikey, content-type, x-client-info, x-supabase-api-version, "
                 "prefer, accept-profile, content-profile, range, accept");
  res.set_header("Access-Control-Expose-Headers",
                 "content-range, x-supabase-api-version, content-profile");
  // In seconds: a browser may reuse a preflight answer for up to ten minutes.
  res.set_header("Access-Control-Max-Age", "600");
}

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  // Compact output. Invalid UTF-8 in a string becomes the replacement character; the default
  // handler would throw here instead.
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void sendAuthError(httplib::Response& res, const AuthError& error) {
  // The same code and message go out under several key names, so clients that look for different
  // ones find them.
  nlohmann::json body = {
      {"code", error.code},  {"error_code", error.code},           {"msg", error.message},
      {"error", error.code}, {"error_description", error.message},
  };
  // Merged last, so a key in `extra` replaces one of the same name above.
  body.update(error.extra);
  res.set_header("x-supabase-api-version", "2024-01-01");
  sendJson(res, error.status, body);
}

void sendRestError(httplib::Response& res, int status, const std::string& code,
                   const std::string& message) {
  sendJson(res, status,
           {{"code", code}, {"message", message}, {"details", nullptr}, {"hint", nullptr}});
}

void sendApiError(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, {{"error", message}});
}

bool requireApiKey(const httplib::Request& req, httplib::Response& res,
                   const ServerConfig& config) {
  const std::string key = req.get_header_value("apikey");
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

// Returns an empty string when the header is absent, has another scheme or holds no token.
std::string bearerToken(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  // 7 is the length of "bearer " with its space. The scheme matches in any letter case and extra
  // spaces are skipped: "BEARER   abc" gives "abc".
  if (header.size() < 7) return "";
  std::string scheme = header.substr(0, 7);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "bearer ") return "";
  const size_t start = header.find_first_not_of(' ', 7);
  return start == std::string::npos ? "" : header.substr(start);
}

// A multimap keeps parameters that occur more than once.
std::multimap<std::string, std::string> queryParams(const httplib::Request& req) {
  return std::multimap<std::string, std::string>(req.params.begin(), req.params.end());
}

}  // namespace crovin::server
