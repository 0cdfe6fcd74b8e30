/*
 * Turns a command name and a JSON argument record into one native call and one reply.
 * dispatchCommand finds the name in kCommands and runs its handler on the calling thread. A
 * handler that takes arguments reads them through an ArgumentReader, checks its error once, and
 * only then acts, so a bad argument leaves nothing half started. What outlives a call lives in
 * AppState: the render state, the event sink, the job counter, the running proxies and the opened
 * files. For work done on a worker thread, a null reply means only that it was accepted; the
 * outcome arrives later as an event.
 */
#include "lib/dispatch.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "crovin/render_command.h"
#include "ffmpeg/audio.h"
#include "ffmpeg/cancel.h"
#include "ffmpeg/overview.h"
#include "ffmpeg/probe.h"
#include "ffmpeg/proxy.h"
#include "ffmpeg/render_engine.h"
#include "ffmpeg/render_job.h"
#include "ffmpeg/render_preview.h"
#include "lib/autosave.h"
#include "lib/source_identity.h"

namespace crovin {
namespace {

using nlohmann::json;

// Decodes the arguments of one call, in the order the command takes them. The first failure
// is kept; later reads then do nothing, so a command stops at its first bad argument.
class ArgumentReader {
 public:
  // Both arguments are kept as references, so the name and the record must outlive the reader.
  ArgumentReader(const std::string& command, const json& record)
      : command_(command), record_(record) {}

  // A null value counts as a wrong type here, not as a missing key. For import_media, {"path":5}
  // gives "invalid args `path` for command `import_media`: invalid type: integer `5`, expected a
  // string".
  std::string string(const char* key) {
    const json* value = find(key);
    if (!value) {
      missing(key);
      return {};
    }
    if (!value->is_string()) {
      mismatch(key, *value, "a string");
      return {};
    }
    return value->get<std::string>();
  }

  // An absent key and an explicit null both give nullopt without an error. A wrong type gives
  // nullopt too, so only error() tells the cases apart.
  std::optional<std::string> optionalString(const char* key) {
    const json* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) {
      mismatch(key, *value, "a string");
      return std::nullopt;
    }
    return value->get<std::string>();
  }

  // One bad item discards the whole list, and the message describes that item rather than the
  // list: ["-y", 3] reports integer `3`, expected a string. An empty list is accepted.
  std::vector<std::string> stringList(const char* key) {
    const json* value = find(key);
    if (!value) {
      missing(key);
      return {};
    }
    if (!value->is_array()) {
      mismatch(key, *value, "a sequence");
      return {};
    }
    std::vector<std::string> items;
    items.reserve(value->size());
    for (const auto& item : *value) {
      if (!item.is_string()) {
        mismatch(key, item, "a string");
        return {};
      }
      items.push_back(item.get<std::string>());
    }
    return items;
  }

  // Takes whole numbers from 0 up to the full 64-bit range. -5 fails as "invalid value: integer
  // `-5`, expected u64", while 2.0 is a type mismatch because floats are not converted, even when
  // whole.
  std::uint64_t unsigned64(const char* key) {
    const json* value = find(key);
    if (!value) {
      missing(key);
      return 0;
    }
    // This test must come first: is_number_integer() is also true for unsigned values, and reading
    // one above the signed maximum as int64 would turn it negative.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer()) {
      // A record built in code holds small whole numbers as signed integers.
      const auto number = value->get<std::int64_t>();
      if (number >= 0) return static_cast<std::uint64_t>(number);
      fail(key, "invalid value: " + describe(*value) + ", expected u64");
    } else {
      mismatch(key, *value, "u64");
    }
    return 0;
  }

  // A record the core reads: present and an object; the core's reader then names what is wrong
  // inside it.
  const json* object(const char* key) {
    // The result points into the argument record, so it is valid only while that record lives. It
    // is null only when error() is set, which lets a handler dereference it after its one error
    // check.
    const json* value = find(key);
    if (!value) {
      missing(key);
      return nullptr;
    }
    if (!value->is_object()) {
      mismatch(key, *value, "a map");
      return nullptr;
    }
    return value;
  }

  // Lets a command report a fault it found after decoding in the same wording as the reader's own
  // errors. Like any other failure, it is dropped if one is already kept.
  void invalid(const char* key, const std::string& reason) { fail(key, reason); }

  const std::optional<std::string>& error() const { return error_; }

 private:
  // Null means an earlier error, a record that is not an object, or an absent key. Callers may
  // report all three as missing, since fail() ignores the report when an error is already kept. A
  // key whose value is JSON null is found and gives a non-null pointer.
  const json* find(const char* key) {
    if (error_ || !record_.is_object()) return nullptr;
    const auto it = record_.find(key);
    return it == record_.end() ? nullptr : &*it;
  }

  // The first failure wins, so the order of a handler's reads decides which of several bad
  // arguments is named.
  void fail(const char* key, const std::string& reason) {
    if (error_) return;
    error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason;
  }

  void missing(const char* key) {
    fail(key, "command " + command_ + " missing required key " + key);
  }

  void mismatch(const char* key, const json& value, const char* expected) {
    fail(key, "invalid type: " + describe(value) + ", expected " + expected);
  }

  // Scalars are shown with their value, strings quoted and escaped by dump(). Arrays and objects
  // are named by kind only, which keeps a large argument out of the error text.
  static std::string describe(const json& value) {
    switch (value.type()) {
      case json::value_t::null:
        return "null";
      case json::value_t::boolean:
        return "boolean `" + value.dump() + "`";
      case json::value_t::number_integer:
      case json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
      case json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
      case json::value_t::string:
        return "string " + value.dump();
      case json::value_t::array:
        return "sequence";
      case json::value_t::object:
        return "map";
      default:
        return "value";
    }
  }

  const std::string& command_;
  const json& record_;
  // Once set it is not replaced, and find() then returns null for every key.
  std::optional<std::string> error_;
};

using Reply = Result<json>;

// The text becomes a JSON string as it stands. It is not parsed, so a result that itself holds
// JSON reaches the page as a string to decode.
Reply fromText(const Result<std::string>& result) {
  return result.ok() ? Reply::ok(result.value()) : Reply::fail(result.error());
}

Reply importMediaCommand(AppState&, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  const auto path = reader.string("path");
  if (reader.error()) return Reply::fail(*reader.error());
  return fromText(import_media(path));
}

Reply analyzeMediaCommand(AppState&, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  const auto path = reader.string("path");
  if (reader.error()) return Reply::fail(*reader.error());
  const auto scenes = analyze_media(path);
  if (!scenes.ok()) return Reply::fail(scenes.error());
  // Non-finite times are written as null.
  return Reply::ok(json{{"scenes", scenes.value()}});
}

Reply extractAudioCommand(AppState&, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  const auto path = reader.string("path");
  if (reader.error()) return Reply::fail(*reader.error());
  return fromText(extract_audio(path));
}

Reply readAudioCommand(AppState&, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  const auto path = reader.string("path");
  if (reader.error()) return Reply::fail(*reader.error());
  return fromText(read_and_delete_temp_audio(path));
}

// Serves both run_plan and export_file; the name only changes the error text.
Reply renderCommand(AppState& app, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  RenderJob job;
  // All four reads run before the check. If `args` is missing and `totalMs` is a string, only
  // `args` is reported, because the later reads find nothing once an error is kept.
  job.args = reader.stringList("args");
  job.totalMs = reader.unsigned64("totalMs");
  const auto assPath = reader.optionalString("assPath");
  const auto assContent = reader.optionalString("assContent");
  if (reader.error()) return Reply::fail(*reader.error());
  const auto started = startRenderJob(app, std::move(job), assPath, assContent);
  if (!started.ok()) return Reply::fail(started.error());
  return Reply::ok(nullptr);
}

// render_request: the RenderRequest itself; the engine plans and runs the job from it.
Reply renderRequestCommand(AppState& app, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  const json* record = reader.object("request");
  // Must precede the dereference below: a null record always comes with an error.
  if (reader.error()) return Reply::fail(*reader.error());
  auto request = renderRequestFromJson(*record);
  if (!request.ok()) {
    // No error is kept at this point, so this one is stored and the next line can dereference it.
    // The parser's reason is wrapped as "invalid args `request` for command `render_request`:
    // ...".
    reader.invalid("request", request.error());
    return Reply::fail(*reader.error());
  }
  EngineJob job;
  job.request = std::move(request.value());
  const auto started = startEngineJob(app, std::move(job));
  if (!started.ok()) return Reply::fail(started.error());
  return Reply::ok(nullptr);
}

Reply cancelRenderCommand(AppState& app, const std::string&, const json&) {
  const auto cancelled = cancel_render(*app.render);
  if (!cancelled.ok()) return Reply::fail(cancelled.error());
  return Reply::ok(nullptr);
}

// Answers with the last stored percent and does not wait for the render.
Reply renderProgressCommand(AppState& app, const std::string&, const json&) {
  return Reply::ok(render_progress(*app.render));
}

Reply sourceIdentityCommand(AppState&, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  const auto path = reader.string("path");
  if (reader.error()) return Reply::fail(*reader.error());
  const auto identity = identifySource(path);
  if (!identity.ok()) return Reply::fail(identity.error());
  return Reply::ok(json{{"size", identity.value().size},
                        {"modifiedMs", identity.value().modifiedMs},
                        {"headHash", identity.value().headHash}});
}

Reply readAutosaveCommand(AppState&, const std::string&, const json&) {
  const auto folder = autosaveFolder();
  if (!folder.ok()) return Reply::fail(folder.error());
  const auto text = readAutosave(folder.value());
  if (!text.ok()) return Reply::fail(text.error());
  // A result without text is answered as null, which the page can tell from an empty string.
  return Reply::ok(text.value() ? json(*text.value()) : json(nullptr));
}

Reply writeAutosaveCommand(AppState&, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  // An absent or null `content` is passed on as nullopt, not as an empty string. Decoding comes
  // before the folder lookup, so a wrong type touches no file.
  const auto content = reader.optionalString("content");
  if (reader.error()) return Reply::fail(*reader.error());
  const auto folder = autosaveFolder();
  if (!folder.ok()) return Reply::fail(folder.error());
  const auto written = writeAutosave(folder.value(), content);
  if (!written.ok()) return Reply::fail(written.error());
  return Reply::ok(nullptr);
}

// Taking empties the queue: the paths come in the order they were added, and a second call with
// nothing new answers [].
Reply takeOpenedFilesCommand(AppState& app, const std::string&, const json&) {
  return Reply::ok(app.openedFiles->take());
}

// Thumbnails and peaks take seconds on a long file: they are made on a worker, and the answer
// arrives as the "media-overview" event, {path, thumbnails, count, peaks} or {path, error}.
Reply mediaOverviewCommand(AppState& app, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  const auto path = reader.string("path");
  const auto durationMs = reader.unsigned64("durationMs");
  const auto count = reader.unsigned64("thumbnails");
  const auto peaks = reader.unsigned64("peaks");
  if (reader.error()) return Reply::fail(*reader.error());
  // The worker may outlive this call, so it captures copies and its own hold on the event sink,
  // never a reference to `app` or `args`.
  std::thread([events = app.events, path, durationMs, count, peaks] {
    // Milliseconds become seconds, 1500 giving 1.5. The counts are capped while still 64 bits
    // wide, because a value such as 5000000000 would not survive the cast to int; it becomes 1000
    // thumbnails here.
    const auto made = mediaOverview(path, static_cast<double>(durationMs) / 1000.0,
                                    static_cast<int>(std::min<std::uint64_t>(count, 1000)),
                                    static_cast<int>(std::min<std::uint64_t>(peaks, 100000)));
    // The path goes into success and failure alike, so the page can match an answer to its request
    // when several workers finish out of order.
    json payload{{"path", path}};
    if (made.ok()) {
      payload["thumbnails"] = "data:image/jpeg;base64," + base64Encode(made.value().thumbnailsJpeg);
      // Reports the count in the result, not the number asked for.
      payload["count"] = made.value().thumbnailCount;
      payload["peaks"] = made.value().peaks;
    } else {
      payload["error"] = made.error();
    }
    if (events) events->emit("media-overview", payload);
  }).detach();
  return Reply::ok(nullptr);
}

// The first frame, shown before the web view has its own: made on a worker like the overview
// and answered through the "media-poster" event, {path, image: data URL} or {path, error}.
Reply mediaPosterCommand(AppState& app, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  const auto path = reader.string("path");
  const auto height = reader.unsigned64("height");
  if (reader.error()) return Reply::fail(*reader.error());
  std::thread([events = app.events, path, height] {
    // The cap comes before the narrowing cast here too: a height of 10000 is made at 4096.
    const auto made = mediaPoster(path, static_cast<int>(std::min<std::uint64_t>(height, 4096)));
    json payload{{"path", path}};
    if (made.ok()) {
      payload["image"] = "data:image/jpeg;base64," + base64Encode(made.value());
    } else {
      payload["error"] = made.error();
    }
    if (events) events->emit("media-poster", payload);
  }).detach();
  return Reply::ok(nullptr);
}

// A playable copy takes as long as a quick export: it is made on a worker that reports
// "proxy-progress" {path, percent} and ends with "proxy-made" {path}, {path, error} or
// {path, cancelled: true}. Asking again while a copy of the file is being made changes nothing.
Reply makeProxyCommand(AppState& app, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  const auto path = reader.string("path");
  const auto durationMs = reader.unsigned64("durationMs");
  if (reader.error()) return Reply::fail(*reader.error());
  // No run means a copy of this file is already being made. The reply is still a success, and the
  // job counter stays untouched because no new worker will lower it.
  auto run = app.proxies->begin(path);
  if (!run) return Reply::ok(nullptr);
  // Counted before the thread exists. If the worker did this itself, waitUntilIdle() could see
  // zero and return before the worker's first step.
  app.jobs->started();
  try {
    std::thread([events = app.events, proxies = app.proxies, jobs = app.jobs, run, path,
                 durationMs] {
      // Both kinds of event go through this wrapper, so a throwing sink cannot skip the finish()
      // and finished() calls that follow.
      auto tell = [&events](const char* event, const json& payload) {
        try {
          if (events) events->emit(event, payload);
        } catch (...) {
          // A sink that fails must not end the worker.
        }
      };
      const auto made = makeProxy(path, static_cast<double>(durationMs) / 1000.0, *run,
                                  [&](std::uint8_t percent) {
                                    tell("proxy-progress", {{"path", path}, {"percent", percent}});
                                  });
      // Released before "proxy-made" is sent: a page that asks for the file again as soon as it
      // gets the event starts a new run instead of being taken for a duplicate.
      proxies->finish(path);
      json payload{{"path", path}};
      if (made.ok()) {
        // The page asks for its address with media:url {path, proxy: true}.
      } else if (made.error() == kProxyCancelled) {
        // A cancel is recognised by its exact error text, so makeProxy must keep returning
        // kProxyCancelled for it; any other text reaches the page as an error.
        payload["cancelled"] = true;
      } else {
        payload["error"] = made.error();
      }
      tell("proxy-made", payload);
      // Comes last, after the final event, because whoever waits for idle may end the process as
      // soon as the count reaches zero.
      jobs->finished();
    }).detach();
  } catch (const std::system_error& error) {
    // The worker never ran, so its two closing steps are done here. Without them the path would
    // stay marked as being made and waitUntilIdle() would never return.
    app.proxies->finish(path);
    app.jobs->finished();
    return Reply::fail(std::string("could not start making a playable copy: ") + error.what());
  }
  return Reply::ok(nullptr);
}

// Replies at once. A copy that stops because of this is reported by its own worker, through
// "proxy-made" with cancelled: true.
Reply cancelProxyCommand(AppState& app, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  const auto path = reader.string("path");
  if (reader.error()) return Reply::fail(*reader.error());
  app.proxies->cancel(path);
  return Reply::ok(nullptr);
}

// render_preview {request, atMs}: a few seconds of the export's own request around the
// playhead, rendered small; answers with the file it writes (see startPreviewRender).
Reply renderPreviewCommand(AppState& app, const std::string& name, const json& args) {
  ArgumentReader reader(name, args);
  const json* record = reader.object("request");
  // Read before the request is parsed, so a bad `atMs` is reported ahead of a fault inside the
  // request. The value stays in milliseconds, unlike the durations above.
  const auto atMs = reader.unsigned64("atMs");
  if (reader.error()) return Reply::fail(*reader.error());
  auto request = renderRequestFromJson(*record);
  if (!request.ok()) {
    reader.invalid("request", request.error());
    return Reply::fail(*reader.error());
  }
  const auto started =
      startPreviewRender(app, std::move(request.value()), static_cast<double>(atMs));
  if (!started.ok()) return Reply::fail(started.error());
  return Reply::ok(started.value());
}

Reply cancelPreviewCommand(AppState& app, const std::string&, const json&) {
  cancelPreviewRender(app);
  return Reply::ok(nullptr);
}

// A plain function pointer rather than std::function lets the table be constexpr; handlers
// therefore share one signature, even those that ignore some parameters.
struct Command {
  const char* name;
  Reply (*run)(AppState&, const std::string&, const json&);
};

// The names are what callers send, so renaming one breaks them. The search takes the first match,
// which means a repeated name would hide the later entry.
constexpr Command kCommands[] = {
    {"import_media", importMediaCommand},
    {"analyze_media", analyzeMediaCommand},
    {"extract_audio", extractAudioCommand},
    {"read_and_delete_temp_audio", readAudioCommand},
    {"run_plan", renderCommand},
    {"export_file", renderCommand},
    {"render_request", renderRequestCommand},
    {"cancel_render", cancelRenderCommand},
    {"render_progress", renderProgressCommand},
    {"source_identity", sourceIdentityCommand},
    {"read_autosave", readAutosaveCommand},
    {"write_autosave", writeAutosaveCommand},
    {"take_opened_files", takeOpenedFilesCommand},
    {"media_overview", mediaOverviewCommand},
    {"media_poster", mediaPosterCommand},
    {"make_proxy", makeProxyCommand},
    {"cancel_proxy", cancelProxyCommand},
    {"render_preview", renderPreviewCommand},
    {"cancel_preview", cancelPreviewCommand},
};

}  // namespace

// Names match exactly, including case. The catch covers what a handler throws on this thread, such
// as a JSON error or a thread that cannot start, but not what happens inside a worker it has
// detached.
Result<json> dispatchCommand(AppState& app, const std::string& name, const json& args) {
  for (const auto& command : kCommands) {
    if (name == command.name) {
      try {
        return command.run(app, name, args);
      } catch (const std::exception& error) {
        // Nothing may escape to the bridge; a failure still gets its one reply.
        return Reply::fail(error.what());
      }
    }
  }
  return Reply::fail("Command " + name + " not found");
}

}  // namespace crovin
