#pragma once
#include <httplib.h>

#include "accounts/accounts.h"
#include "config.h"
#include "transcription/transcript_store.h"

namespace crovin::server {

// POST /api/prompt/plan: the offline command engine.
void registerPlanRoutes(httplib::Server& server, const ServerConfig& config, Accounts& accounts,
                        TranscriptStore& transcripts);

// The signed-in caller of an /api/ endpoint, or a 401 already answered.
std::optional<TokenUser> requireApiUser(const httplib::Request& req, httplib::Response& res,
                                        Accounts& accounts);

}  // namespace crovin::server
