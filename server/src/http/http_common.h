#pragma once
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "accounts/accounts.h"
#include "config.h"
#include "crovin/json.h"

namespace crovin::server {

// The CORS answer headers for a request from `origin`: none unless it is an allowed origin.
std::vector<std::pair<std::string, std::string>> corsHeaders(const std::string& origin,
                                                             const ServerConfig& config);

// Adds the CORS answer headers when the request's origin is one of the allowed origins.
void applyCors(const httplib::Request& req, httplib::Response& res, const ServerConfig& config);

// Whether the Host header names this machine's loopback (or the address the service was told
// to listen on). Anything else is a web page that renamed its own host to reach the service.
bool isAllowedHost(const std::string& host, const ServerConfig& config);

void sendJson(httplib::Response& res, int status, const nlohmann::json& body);
// The same for the edit core's values, which keep their keys in order.
void sendOrderedJson(httplib::Response& res, int status, const Json& body);

// Error body in the account service's form; supabase-js reads `code`/`error_code` and `msg`.
void sendAuthError(httplib::Response& res, const AuthError& error);

// Error body in the REST layer's form ({code, message, details, hint}).
void sendRestError(httplib::Response& res, int status, const std::string& code,
                   const std::string& message);

// Plain `{"error": message}` for the product endpoints (/api/...).
void sendApiError(httplib::Response& res, int status, const std::string& message);

// Checks the `apikey` header against the public key; answers 401 itself when it fails.
bool requireApiKey(const httplib::Request& req, httplib::Response& res, const ServerConfig& config);

// The token after "Bearer " in the Authorization header; empty when absent.
std::string bearerToken(const httplib::Request& req);

std::multimap<std::string, std::string> queryParams(const httplib::Request& req);

}  // namespace crovin::server
