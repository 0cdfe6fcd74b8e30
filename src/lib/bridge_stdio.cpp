/*
 * Serves the app's commands over a pair of streams, one JSON object a line. runStdioBridge reads a
 * line, handleRequest checks it and passes it to dispatchCommand, and the reply carries the
 * request's id with either "ok" or "error". Events from render workers go out through the same
 * LineWriter, so they may appear between a request and its reply.
 */
#include "lib/bridge_stdio.h"

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/app_state.h"
#include "lib/dispatch.h"
#include "platform/os.h"

namespace crovin {
namespace {

using nlohmann::json;

// Writes whole lines under one lock: replies from the command thread and events from render
// workers never interleave.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* output) : output_(output) {}

  // Writes {"<first_key>":<first>,"<second_key>":<second>} as one line, keys in that order.
  void write(const char* firstKey, const json& first, const char* secondKey, const json& second) {
    // Put together by hand because a json object sorts its keys, which would place "error" before
    // "id". The keys are not escaped, so they must be plain literals.
    const std::string line = std::string("{\"") + firstKey + "\":" + dump(first) + ",\"" +
                             secondKey + "\":" + dump(second) + "}\n";
    std::lock_guard<std::mutex> lock(lock_);
    std::fwrite(line.data(), 1, line.size(), output_);
    // Without the flush a reply could sit in the stream's buffer while the reader waits for it.
    std::fflush(output_);
  }

 private:
  // Invalid UTF-8 in a text (a tool's odd output, a path) is replaced, never a failure.
  static std::string dump(const json& value) {
    // Indent -1 keeps the value on one line, and line breaks inside texts are escaped, so one
    // message is one line.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  }

  std::mutex lock_;
  std::FILE* output_;
};

class LineEventSink : public EventSink {
 public:
  explicit LineEventSink(std::shared_ptr<LineWriter> writer) : writer_(std::move(writer)) {}
  void emit(const std::string& event, const json& payload) override {
    writer_->write("event", event, "payload", payload);
  }

 private:
  // Shared, because a worker's sink must still find the writer for as long as it emits.
  std::shared_ptr<LineWriter> writer_;
};

bool readLine(std::FILE* input, std::string* line) {
  line->clear();
  int c = 0;
  while ((c = std::fgetc(input)) != EOF) {
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  // Last text without a newline still counts as a line: "a\n\nb" gives "a", an empty line and "b",
  // then false.
  return !line->empty();
}

void handleRequest(AppState& app, LineWriter& writer, const std::string& line) {
  json request = json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    writer.write("id", nullptr, "error", "invalid request: not a JSON object");
    return;
  }
  // The id is echoed as it came, whatever its type; a request without one is answered with null.
  const json id = request.contains("id") ? request["id"] : json(nullptr);
  if (!request.contains("cmd") || !request["cmd"].is_string()) {
    writer.write("id", id, "error", "invalid request: no command name in \"cmd\"");
    return;
  }
  const json args = request.contains("args") ? request["args"] : json::object();
  // Runs on the reading thread, so the next request is not read until this one is answered.
  const auto result = dispatchCommand(app, request["cmd"].get<std::string>(), args);
  if (result.ok()) {
    writer.write("id", id, "ok", result.value());
  } else {
    writer.write("id", id, "error", result.error());
  }
}

}  // namespace

int runStdioBridge(std::FILE* input, std::FILE* output) {
  auto writer = std::make_shared<LineWriter>(output);
  AppState app(std::make_shared<LineEventSink>(writer));
  std::string line;
  while (readLine(input, &line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    handleRequest(app, *writer, line);
  }
  // Render workers are never joined, so the end of input waits for them here; returning at once
  // could end the process in the middle of a render.
  app.jobs->waitUntilIdle();
  return 0;
}

int runStdioBridgeMain() { return runStdioBridge(takeStandardInput(), stdout); }

}  // namespace crovin
