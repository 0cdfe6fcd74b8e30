/*
 * Answers an uploaded recording with its recognised words. A request passes the account check and
 * the form checks, then its audio goes through a temporary file into the decoder, which fills one
 * sample buffer for the transcriber. Each step that fails sends its own error and ends the
 * request, so later steps can rely on the earlier ones.
 */
#include "transcribe_routes.h"

#include <cmath>
#include <cstdio>

#include "http_common.h"
#include "media_analysis.h"
#include "paths.h"
#include "plan_routes.h"
#include "tokens.h"

namespace crovin::server {

void registerTranscribeRoutes(httplib::Server& server, const ServerConfig& config,
                              Accounts& accounts, Transcriber& transcriber) {
  // The handler keeps references to config, accounts and transcriber, so all three must outlive
  // the server.
  server.Post("/api/transcribe", [&](const httplib::Request& req, httplib::Response& res) {
    if (!requireApiUser(req, res, accounts)) return;
    if (!req.is_multipart_form_data()) {
      return sendApiError(res, 400, "the request is not a multipart form");
    }
    if (!req.has_file("audio")) return sendApiError(res, 400, "the form has no audio part");
    const auto audio = req.get_file_value("audio");
    if (audio.content.empty()) return sendApiError(res, 400, "the audio part is empty");

    // ffmpeg reads the upload from a private temporary file that is removed right after.
    const std::string tmpDir = config.dataDir + "/tmp";
    if (!makePrivateDir(tmpDir)) return sendApiError(res, 500, "cannot make " + tmpDir);
    // A fresh name for each request keeps simultaneous uploads from overwriting each other.
    const std::string path = tmpDir + "/" + randomUuid() + ".upload";
    // Removed on every way out, an exception included.
    struct RemoveOnExit {
      std::string path;
      ~RemoveOnExit() { std::remove(path.c_str()); }
    } upload{path};
    // The remover already exists here, so a partly written file is deleted too.
    if (!writePrivateFile(path, audio.content)) {
      return sendApiError(res, 500, "cannot store the upload in " + tmpDir);
    }
    std::vector<int16_t> samples;
    const std::string decodeError = decodeAudio(config.ffmpegDir, path, kAnalysisSampleRate,
                                                [&](const int16_t* data, size_t count) {
                                                  // The decoder may deliver the audio in several
                                                  // blocks; they are appended in order because
                                                  // recognition needs the whole recording to find its
                                                  // pauses.
                                                  samples.insert(samples.end(), data, data + count);
                                                });
    if (!decodeError.empty()) {
      return sendApiError(res, 400, "the audio part could not be decoded: " + decodeError);
    }

    const TranscriptResult transcript = transcriber.transcribe(samples);
    if (!transcript.error.empty()) return sendApiError(res, 500, transcript.error);
    // Starting from an explicit array makes a recording without speech answer with an empty list
    // instead of null.
    nlohmann::json words = nlohmann::json::array();
    for (const auto& word : transcript.words) {
      words.push_back({{"text", word.text},
                       {"startMs", std::round(word.startMs)},
                       {"endMs", std::round(word.endMs)}});
    }
    sendJson(res, 200, {{"words", words}});
  });
}

}  // namespace crovin::server
