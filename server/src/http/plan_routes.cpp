/*
 * Answers a plan request by turning a text command and a media file on this machine into an edit
 * plan sent as JSON. The handler checks the caller, then the body, then probes the file, so cheap
 * refusals come before any decoding. The command is read into an intent, and that intent decides
 * which analyses run; their results gather in one PlanInputs that buildPlan takes together with
 * the intent. The route handler keeps references to the config, accounts and transcript store, so
 * these must outlive the server.
 */
#include "http/plan_routes.h"

#include <cmath>

#include "accounts/time_text.h"
#include "accounts/tokens.h"
#include "engine/command_reader.h"
#include "engine/media_analysis.h"
#include "engine/plan_builder.h"
#include "http/http_common.h"
#include "platform/os.h"

namespace crovin::server {

// An empty result means the 401 is already written to the response, so a caller must return at
// once and send nothing more.
std::optional<TokenUser> requireApiUser(const httplib::Request& req, httplib::Response& res,
                                        Accounts& accounts) {
  auto user = accounts.authenticate(bearerToken(req));
  if (!user)
    sendApiError(res, 401, "sign in first: the access token is missing, expired or revoked");
  return user;
}

namespace {
// A value of another type counts as absent, so a numeric command gets the same refusal as a
// missing one. The contains test must come first, because indexing a const JSON object with a
// missing key is undefined.
std::optional<std::string> optionalText(const nlohmann::json& body, const char* key) {
  if (body.contains(key) && body[key].is_string()) return body[key].get<std::string>();
  return std::nullopt;
}
}  // namespace

void registerPlanRoutes(httplib::Server& server, const ServerConfig& config, Accounts& accounts,
                        TranscriptStore& transcripts) {
  server.Post("/api/prompt/plan", [&](const httplib::Request& req, httplib::Response& res) {
    if (!requireApiUser(req, res, accounts)) return;
    // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
    // and so gets the 400 below.
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object()) return sendApiError(res, 400, "the request body is not a JSON object");
    const auto command = optionalText(body, "command");
    const auto mediaId = optionalText(body, "mediaId");
    if (!command) return sendApiError(res, 400, "command is required");
    if (!mediaId || mediaId->empty()) return sendApiError(res, 400, "mediaId is required");
    // The path is the user's own file on this machine; it only ever reaches ffprobe/ffmpeg as
    // one argument, and only when it names a readable regular file.
    if (!isReadableFile(*mediaId)) {
      return sendApiError(res, 400, "mediaId is not a readable file: " + *mediaId);
    }
    const Result<MediaInfo> probed = probeMedia(config.ffmpegDir, *mediaId);
    if (!probed.ok()) {
      return sendApiError(res, 400, "mediaId could not be read as media: " + probed.error());
    }
    const MediaInfo& facts = probed.value();

    const CommandIntent intent = readCommand(*command);
    const AnalysisNeeds needs = analysisNeeds(intent);
    PlanInputs inputs;
    inputs.mediaId = *mediaId;
    inputs.projectId = optionalText(body, "projectId");
    inputs.durationMs = facts.durationSec * 1000.0;
    // The client's length is used only when the probe found none: a durationSec of 12.5 becomes
    // 12500 ms.
    if (inputs.durationMs <= 0 && body.contains("durationSec") && body["durationSec"].is_number()) {
      inputs.durationMs = body["durationSec"].get<double>() * 1000.0;
    }
    if (inputs.durationMs <= 0) return sendApiError(res, 400, "the media's length is unknown");

    if (facts.hasAudio && needs.audio) {
      Result<AudioAnalysis> audio =
          analyseAudio(config.ffmpegDir, *mediaId, false, facts.audioSampleRate);
      if (!audio.ok()) {
        return sendApiError(res, 400,
                            "the audio of mediaId could not be decoded: " + audio.error());
      }
      inputs.envelope = std::move(audio.value().envelope);
    }
    if (facts.hasAudio && needs.speech) {
      // The transcript the editor shows for this file, made once and kept.
      Result<Transcript> transcript = transcripts.forFile(config.ffmpegDir, *mediaId);
      if (!transcript.ok()) return sendApiError(res, 500, transcript.error());
      inputs.words = std::move(transcript.value());
    }
    if (facts.hasVideo && needs.scenes) {
      // Without scene changes the highlights fall back to the loudness alone.
      Result<std::vector<double>> scenes = detectSceneChanges(config.ffmpegDir, *mediaId, 0.3);
      if (scenes.ok()) inputs.sceneChangesMs = std::move(scenes.value());
    }
    // Fresh ids on each request mean that sending the same command twice gives two distinct plans.
    inputs.planId = randomUuid();
    inputs.versionId = randomUuid();
    inputs.createdAt = isoTimestamp(nowMicros());
    sendOrderedJson(res, 200, toJson(buildPlan(intent, inputs)));
  });
}

}  // namespace crovin::server
