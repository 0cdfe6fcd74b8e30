#include "http/transcribe_routes.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "accounts/tokens.h"
#include "engine/media_analysis.h"
#include "http/http_common.h"
#include "http/plan_routes.h"
#include "platform/os.h"

namespace crovin::server {

namespace {

// How far each running transcription is, by the user and the job id the client chose.
class JobBoard {
 public:
  void set(const std::string& userId, const std::string& jobId, const std::string& stage,
           int percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Finished jobs are kept a while for a last look, then forgotten.
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      it = now - it->second.updated > std::chrono::minutes(10) ? jobs_.erase(it) : std::next(it);
    }
    if (jobs_.size() >= kMaxJobs && !jobs_.count({userId, jobId})) return;
    jobs_[{userId, jobId}] = {stage, percent, now};
  }

  bool get(const std::string& userId, const std::string& jobId, std::string& stage, int& percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = jobs_.find({userId, jobId});
    if (found == jobs_.end()) return false;
    stage = found->second.stage;
    percent = found->second.percent;
    return true;
  }

 private:
  static constexpr size_t kMaxJobs = 10000;
  struct Job {
    std::string stage;
    int percent = 0;
    std::chrono::steady_clock::time_point updated;
  };
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Job> jobs_;
};

// A job id is the client's own name for its request: short, and nothing but letters, digits
// and dashes.
bool validJobId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

nlohmann::json wordsJson(const std::vector<TranscriptWord>& words) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& word : words) {
    out.push_back({{"text", word.text},
                   {"startMs", std::round(word.startMs)},
                   {"endMs", std::round(word.endMs)}});
  }
  return out;
}

}  // namespace

void registerTranscribeRoutes(httplib::Server& server, const ServerConfig& config,
                              Accounts& accounts, TranscriptStore& transcripts) {
  auto board = std::make_shared<JobBoard>();

  server.Post("/api/transcribe", [&, board](const httplib::Request& req, httplib::Response& res) {
    const auto user = requireApiUser(req, res, accounts);
    if (!user) return;
    if (!req.is_multipart_form_data()) {
      return sendApiError(res, 400, "the request is not a multipart form");
    }
    if (!req.has_file("audio")) return sendApiError(res, 400, "the form has no audio part");
    const auto audio = req.get_file_value("audio");
    if (audio.content.empty()) return sendApiError(res, 400, "the audio part is empty");
    const std::string mediaId =
        req.has_file("mediaId") ? req.get_file_value("mediaId").content : "";
    const std::string jobId = req.has_file("jobId") ? req.get_file_value("jobId").content : "";
    if (!jobId.empty() && !validJobId(jobId)) {
      return sendApiError(res, 400, "jobId must be 1 to 64 letters, digits or dashes");
    }

    const StageCallback onStage = [&](const std::string& stage, double fraction) {
      if (!jobId.empty()) {
        board->set(user->userId, jobId, stage, static_cast<int>(std::floor(fraction * 100)));
      }
    };
    onStage("reading", 0);
    Result<Transcript> transcript = Result<Transcript>::fail("no transcript");
    // The video on this machine is the better source: its own audio rather than the lossy
    // upload, and one transcript per file shared with the AI command engine's captions. The
    // path only ever reaches ffmpeg as one argument, and only when it names a readable file.
    const bool local = !mediaId.empty() && isReadableFile(mediaId);
    if (local) transcript = transcripts.forFile(config.ffmpegDir, mediaId, onStage);
    if (!local || !transcript.ok()) {
      std::string decodeError;
      transcript = transcripts.get(
          FileKeys::forBytes(audio.content),
          [&] {
            // ffmpeg reads the upload from a private temporary file that is removed right after.
            Samples samples;
            const std::string tmpDir = config.dataDir + "/tmp";
            const std::string path = tmpDir + "/" + randomUuid() + ".upload";
            // Removed on every way out, an exception included.
            struct RemoveOnExit {
              std::string path;
              ~RemoveOnExit() { std::remove(path.c_str()); }
            } upload{path};
            if (!makePrivateFolder(tmpDir).ok() || !createPrivateFile(path, audio.content).ok()) {
              return Result<Samples>::fail("cannot store the upload in " + tmpDir);
            }
            const Result<Unit> decoded =
                decodeAudio(config.ffmpegDir, path, kAnalysisSampleRate,
                            [&](const int16_t* data, size_t count) {
                              samples.insert(samples.end(), data, data + count);
                            });
            if (!decoded.ok()) {
              decodeError = decoded.error();
              return Result<Samples>::fail(decodeError);
            }
            return Result<Samples>::ok(std::move(samples));
          },
          onStage);
      if (!decodeError.empty()) {
        onStage("failed", 0);
        return sendApiError(res, 400, "the audio part could not be decoded: " + decodeError);
      }
    }
    if (!transcript.ok()) {
      onStage("failed", 0);
      return sendApiError(res, 500, transcript.error());
    }
    onStage("done", 1);
    sendJson(res, 200, {{"words", wordsJson(transcript.value())}});
  });

  server.Get("/api/transcribe/progress",
             [&, board](const httplib::Request& req, httplib::Response& res) {
               const auto user = requireApiUser(req, res, accounts);
               if (!user) return;
               const std::string jobId = req.get_param_value("jobId");
               std::string stage;
               int percent = 0;
               if (!validJobId(jobId) || !board->get(user->userId, jobId, stage, percent)) {
                 return sendApiError(res, 404, "no transcription with this jobId");
               }
               sendJson(res, 200, {{"jobId", jobId}, {"stage", stage}, {"progress", percent}});
             });
}

}  // namespace crovin::server
