#pragma once
#include <httplib.h>

#include "accounts/accounts.h"
#include "config.h"
#include "transcription/transcript_store.h"

namespace crovin::server {

// POST /api/transcribe: multipart `audio` (MP3) and `mediaId` in, timed words out. An optional
// `jobId` part names the job for GET /api/transcribe/progress?jobId=…, which answers the
// stage and whole percent of that transcription while it runs.
void registerTranscribeRoutes(httplib::Server& server, const ServerConfig& config,
                              Accounts& accounts, TranscriptStore& transcripts);

}  // namespace crovin::server
