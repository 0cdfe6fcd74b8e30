#pragma once
#include <httplib.h>

#include "accounts/accounts.h"
#include "config.h"

namespace crovin::server {

// /auth/v1/...: sign-up, token (password and refresh_token grants), logout, user.
void registerAuthRoutes(httplib::Server& server, const ServerConfig& config, Accounts& accounts);

}  // namespace crovin::server
