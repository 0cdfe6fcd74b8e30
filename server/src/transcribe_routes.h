#pragma once
#include <httplib.h>

#include "accounts.h"
#include "config.h"
#include "transcription.h"

namespace crovin::server {

// POST /api/transcribe: multipart `audio` (MP3) in, timed words out.
void registerTranscribeRoutes(httplib::Server& server, const ServerConfig& config,
                              Accounts& accounts, Transcriber& transcriber);

}  // namespace crovin::server
