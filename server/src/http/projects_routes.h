#pragma once
#include <httplib.h>

#include "accounts/accounts.h"
#include "accounts/db.h"
#include "config.h"

namespace crovin::server {

// /rest/v1/projects: list, create, rename and delete the caller's own projects.
void registerProjectRoutes(httplib::Server& server, const ServerConfig& config, Database& db,
                           Accounts& accounts);

// `crovin-server project add NAME --user EMAIL`: the new row as JSON, or an error text.
nlohmann::json addProjectForUser(Database& db, const std::string& userId, const std::string& name);

}  // namespace crovin::server
