/*
 * Runs core operations chosen by name, with JSON text going in and JSON text coming out. A table
 * maps each name to a function that reads its arguments, calls the typed core function and writes
 * the result back as JSON. Argument readers throw on bad input, and invokeOperationJson turns what
 * they throw into a failed Result that names the operation. invokeOperation wraps that Result in
 * an ok/error envelope for callers that can take only a string. The table is built on first use
 * and only read afterwards, so calls share no changing state.
 */
#include "crovin/json_api.h"

#include <exception>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "crovin/grades.h"
#include "crovin/json.h"
#include "crovin/numbers.h"
#include "crovin/output_presets.h"
#include "crovin/plan.h"
#include "crovin/probe.h"
#include "crovin/render_command.h"
#include "crovin/subtitles.h"
#include "crovin/templates.h"
#include "crovin/timeline.h"

namespace crovin {

namespace {

// Each operation takes the JSON text of its arguments and returns the JSON text of its result.
using Value = Result<std::string>;
using Operation = std::function<Value(std::string_view argumentsJson)>;

// dump() throws on text that is not valid UTF-8; invokeOperationJson catches that and reports a
// failure.
Value okJson(const Json& result) { return Value::ok(result.dump()); }

// Argument readers: a wrong or missing argument becomes one message naming it.
struct ArgumentError {
  // The struct does not derive from std::exception, so a handler for std::exception alone would
  // let it through; invokeOperationJson catches it by its own type.
  std::string message;
};

// A missing key and an explicit null look the same to callers. The result refers into the
// arguments or to the shared null, so it must not outlive the arguments.
const Json& argument(const Json& arguments, const char* key) {
  static const Json kNull;
  if (!arguments.is_object()) throw ArgumentError{"arguments must be an object"};
  auto found = arguments.find(key);
  return found == arguments.end() ? kNull : *found;
}

double numberArgument(const Json& arguments, const char* key) {
  const Json& value = argument(arguments, key);
  if (!value.is_number()) throw ArgumentError{std::string(key) + " must be a number"};
  return value.get<double>();
}

// Only a missing or null value counts as absent; a value of the wrong type, such as "12", is still
// an error and not silently dropped.
std::optional<double> optionalNumberArgument(const Json& arguments, const char* key) {
  const Json& value = argument(arguments, key);
  if (value.is_null()) return std::nullopt;
  return numberArgument(arguments, key);
}

std::string textArgument(const Json& arguments, const char* key) {
  const Json& value = argument(arguments, key);
  if (!value.is_string()) throw ArgumentError{std::string(key) + " must be text"};
  return value.get<std::string>();
}

std::optional<std::string> optionalTextArgument(const Json& arguments, const char* key) {
  const Json& value = argument(arguments, key);
  if (value.is_null()) return std::nullopt;
  return textArgument(arguments, key);
}

const Json& listArgument(const Json& arguments, const char* key) {
  const Json& value = argument(arguments, key);
  if (!value.is_array()) throw ArgumentError{std::string(key) + " must be a list"};
  return value;
}

// The message from editPlanFromJson is thrown on unchanged, so a bad plan is reported the same way
// as any other bad argument.
EditPlan planArgument(const Json& arguments) {
  Result<EditPlan> plan = editPlanFromJson(argument(arguments, "plan"));
  if (!plan.ok()) throw ArgumentError{plan.error()};
  return std::move(plan.value());
}

// Reads a field of a nested object; `where` is its path, giving messages such as
// "segments[2].inStartMs must be a number". A value that is not an object is treated as lacking
// the key.
double numberIn(const Json& object, const char* key, const std::string& where) {
  auto found = object.is_object() ? object.find(key) : object.end();
  if (found == object.end() || !found->is_number()) {
    throw ArgumentError{where + "." + key + " must be a number"};
  }
  return found->get<double>();
}

Segment segmentFromJson(const Json& value, const std::string& where) {
  Segment segment;
  segment.inStartMs = numberIn(value, "inStartMs", where);
  // The numberIn call above has already refused anything but an object, and contains() is checked
  // before the const operator[], which must not be used with a missing key. Without an end the
  // segment keeps its default inEndMs.
  if (value.contains("inEndMs") && !value["inEndMs"].is_null()) {
    segment.inEndMs = numberIn(value, "inEndMs", where);
  }
  segment.outStartMs = numberIn(value, "outStartMs", where);
  return segment;
}

std::vector<Segment> segmentsArgument(const Json& arguments) {
  const Json& list = listArgument(arguments, "segments");
  std::vector<Segment> segments;
  segments.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    segments.push_back(segmentFromJson(list[i], "segments[" + std::to_string(i) + "]"));
  }
  return segments;
}

OutputSize sizeFromJson(const Json& value, const std::string& where) {
  auto side = [&](const char* key) {
    const double pixels = numberIn(value, key, where);
    // Written as a negated range so that NaN fails too. The range test has to come before the
    // cast, because converting a double that does not fit an int is undefined. The cast then
    // exposes fractions: 1080.5 becomes 1080, differs and is refused, while 0 is accepted.
    if (!(pixels >= 0 && pixels <= 1000000) ||
        static_cast<double>(static_cast<int>(pixels)) != pixels) {
      throw ArgumentError{where + "." + key +
                          " must be a whole number of pixels from 0 to 1000000"};
    }
    return static_cast<int>(pixels);
  };
  // Braces evaluate left to right, so when both sides are wrong the message names the width.
  return OutputSize{side("width"), side("height")};
}

Json sizeToJson(OutputSize size) {
  Json out = Json::object();
  out["width"] = size.width;
  out["height"] = size.height;
  return out;
}

template <class T>
Json listToJson(const std::vector<T>& items) {
  // Starts as an array because a default Json is null; an empty list must come out as [].
  Json out = Json::array();
  for (const T& item : items) out.push_back(toJson(item));
  return out;
}

// An operation on the arguments read into a JSON tree first.
Operation onTree(Value (*operation)(const Json& arguments)) {
  // The operation is a plain function pointer, so only lambdas without captures fit and each works
  // from its arguments alone. The text is parsed even for operations that ignore their arguments,
  // so they too need valid JSON.
  return [operation](std::string_view argumentsJson) -> Value {
    Result<Json> arguments = parseJsonText(argumentsJson);
    // A returned failure is passed on as it stands; only thrown errors get the operation's name
    // put in front.
    if (!arguments.ok()) return Value::fail(arguments.error());
    return operation(arguments.value());
  };
}

const std::map<std::string, Operation, std::less<>>& operations() {
  // Initialised once, on the first call, which C++ makes safe between threads. std::less<> lets
  // find() take a string_view without building a std::string.
  static const std::map<std::string, Operation, std::less<>> table = {
      // Read straight from the text, without building a JSON tree of a possibly megabyte-long
      // plan (the same result and errors as renderRequestFromJson on the parsed tree).
      {"compileRender",
       [](std::string_view requestJson) -> Value {
         Result<RenderRequest> request = renderRequestFromJsonText(requestJson);
         if (!request.ok()) return Value::fail(request.error());
         Result<CompiledRender> compiled = compileRender(request.value());
         if (!compiled.ok()) return Value::fail(compiled.error());
         return Value::ok(toJsonText(compiled.value()));
       }},
      {"parseProbeResult", onTree([](const Json& arguments) -> Value {
         // The report is itself JSON text carried inside a JSON string, so it is decoded twice:
         // once as an argument and once by parseProbeResult.
         Result<MediaInfo> info = parseProbeResult(textArgument(arguments, "report"));
         if (!info.ok()) return Value::fail(info.error());
         return okJson(toJson(info.value()));
       })},
      {"parseFrameRate", onTree([](const Json& arguments) -> Value {
         // jsonNumber writes whole values as integers, so a rate of 30.0 goes out as 30 while
         // 29.97 stays a fraction.
         return okJson(jsonNumber(parseFrameRate(optionalTextArgument(arguments, "rate"))));
       })},
      {"validatePlan", onTree([](const Json& arguments) -> Value {
         // Problems in the plan are the answer, not a failure: the operation succeeds with
         // conforms false. A missing plan reaches validatePlan as null.
         const std::vector<std::string> problems = validatePlan(argument(arguments, "plan"));
         Json out = Json::object();
         out["conforms"] = problems.empty();
         out["problems"] = problems;
         return okJson(out);
       })},
      {"styleTemplates",
       onTree([](const Json&) -> Value { return okJson(listToJson(styleTemplates())); })},
      {"gradePresetNames",
       onTree([](const Json&) -> Value { return okJson(Json(gradePresetNames())); })},
      {"gradeFilterChain", onTree([](const Json& arguments) -> Value {
         return okJson(Json(gradeFilterChain(optionalTextArgument(arguments, "name"))));
       })},
      {"buildSegments", onTree([](const Json& arguments) -> Value {
         return okJson(listToJson(buildSegments(
             planArgument(arguments), optionalNumberArgument(arguments, "sourceDurationSec"))));
       })},
      {"complementCuts", onTree([](const Json& arguments) -> Value {
         const Json& list = listArgument(arguments, "cuts");
         std::vector<Span> cuts;
         for (std::size_t i = 0; i < list.size(); ++i) {
           const std::string where = "cuts[" + std::to_string(i) + "]";
           // Both times are required in each cut; the path in the message tells which one is
           // wrong, as in "cuts[1].endMs must be a number".
           cuts.push_back({numberIn(list[i], "startMs", where), numberIn(list[i], "endMs", where)});
         }
         Json out = Json::array();
         for (const Span& span : complementCuts(cuts, numberArgument(arguments, "lengthMs"))) {
           Json item = Json::object();
           item["startMs"] = jsonNumber(span.startMs);
           item["endMs"] = jsonNumber(span.endMs);
           out.push_back(std::move(item));
         }
         return okJson(out);
       })},
      {"mapCaptions", onTree([](const Json& arguments) -> Value {
         return okJson(
             listToJson(mapCaptions(planArgument(arguments), segmentsArgument(arguments))));
       })},
      {"placeTransitions", onTree([](const Json& arguments) -> Value {
         Json out = Json::object();
         // The segments come from the caller here and in mapCaptions, whereas
         // transitionsAtBoundaries builds them from the plan itself.
         for (const auto& [index, point] :
              placeTransitions(planArgument(arguments), segmentsArgument(arguments))) {
           // JSON object keys are text, so index 3 becomes the key "3"; readers have to convert it
           // back.
           out[std::to_string(index)] = toJson(point);
         }
         return okJson(out);
       })},
      {"transitionsAtBoundaries", onTree([](const Json& arguments) -> Value {
         const std::vector<Segment> segments = buildSegments(
             planArgument(arguments), optionalNumberArgument(arguments, "sourceDurationSec"));
         return okJson(listToJson(transitionsAtBoundaries(
             segments, textArgument(arguments, "kind"), numberArgument(arguments, "durationMs"))));
       })},
      // The values the editor offers, in display order, so the page never keeps its own copy.
      {"optionLists", onTree([](const Json&) -> Value {
         // Generic, so one helper serves every list whose items convert to const char*, whatever
         // the list's own type.
         auto texts = [](const auto& list) {
           Json out = Json::array();
           for (const char* item : list) out.push_back(item);
           return out;
         };
         Json out = Json::object();
         out["renderPresets"] = texts(kRenderPresets);
         out["renderQualities"] = texts(kRenderQualities);
         out["captionStyles"] = texts(kCaptionStyles);
         out["transitionKinds"] = texts(kTransitionKinds);
         out["looks"] = Json(gradePresetNames());
         return okJson(out);
       })},
      {"mergeTranscriptCuts", onTree([](const Json& arguments) -> Value {
         const Json& list = listArgument(arguments, "words");
         std::vector<TranscriptWord> words;
         words.reserve(list.size());
         for (std::size_t i = 0; i < list.size(); ++i) {
           const std::string where = "words[" + std::to_string(i) + "]";
           const Json& word = list[i];
           // Text is optional and falls back to empty, but the times are not: numberIn below
           // throws for a word that lacks them or is not an object.
           std::string text = word.is_object() && word.contains("text") && word["text"].is_string()
                                  ? word["text"].get<std::string>()
                                  : "";
           words.push_back(
               {std::move(text), numberIn(word, "startMs", where), numberIn(word, "endMs", where)});
         }
         // A set, so repeated indices count once and their order in the request does not matter.
         std::set<std::size_t> deleted;
         for (const Json& index : listArgument(arguments, "deletedIndices")) {
           // Indices that name no word select nothing.
           if (index.is_number_unsigned() ||
               (index.is_number_integer() && index.get<long long>() >= 0)) {
             // Anything but a non-negative integer is skipped without an error: [3, 3, -1, 1.5]
             // leaves just 3.
             deleted.insert(index.get<std::size_t>());
           }
         }
         return okJson(listToJson(
             mergeTranscriptCuts(words, deleted, textArgument(arguments, "mediaAssetId"))));
       })},
      {"computeOutputSize", onTree([](const Json& arguments) -> Value {
         // Stays empty when sourceSize is missing or null; a size that is given must be complete
         // and valid, or sizeFromJson throws.
         std::optional<OutputSize> source;
         if (const Json& given = argument(arguments, "sourceSize"); !given.is_null()) {
           source = sizeFromJson(given, "sourceSize");
         }
         return okJson(sizeToJson(computeOutputSize(textArgument(arguments, "preset"),
                                                    textArgument(arguments, "quality"), source)));
       })},
      {"encoderSettingsFor", onTree([](const Json& arguments) -> Value {
         const Json& proxy = argument(arguments, "proxy");
         const std::string quality = textArgument(arguments, "quality");
         // Proxy is lenient, unlike the other arguments: missing, null or any value that is not a
         // boolean counts as false.
         auto settings = encoderSettingsFor(quality, proxy.is_boolean() && proxy.get<bool>());
         // An empty result means the quality is not known, so it is turned into a failure before
         // the settings are read.
         if (!settings) return Value::fail("unknown render quality \"" + quality + "\"");
         Json out = Json::object();
         out["vcodec"] = settings->vcodec;
         out["crf"] = settings->crf;
         out["preset"] = settings->preset;
         out["pixFmt"] = settings->pixFmt;
         out["extra"] = settings->extra;
         return okJson(out);
       })},
      {"buildSubtitleDocument", onTree([](const Json& arguments) -> Value {
         const Json& list = listArgument(arguments, "events");
         std::vector<CaptionEvent> events;
         for (std::size_t i = 0; i < list.size(); ++i) {
           const std::string where = "events[" + std::to_string(i) + "]";
           const Json& event = list[i];
           // Unlike a transcript word, a caption event must carry its text and its style. The
           // lambda holds references to this iteration's event and path, so it must not be kept
           // beyond it.
           auto textOf = [&](const char* key) {
             if (!event.is_object() || !event.contains(key) || !event[key].is_string()) {
               throw ArgumentError{where + "." + key + " must be text"};
             }
             return event[key].get<std::string>();
           };
           // The fields are read in the order written, so the first bad one among startMs, endMs,
           // text and style is the one reported.
           events.push_back({numberIn(event, "startMs", where), numberIn(event, "endMs", where),
                             textOf("text"), textOf("style")});
         }
         // The whole document goes out as one JSON string. Size is required: when missing it
         // arrives as null and fails with "size.width must be a number".
         return okJson(Json(
             buildSubtitleDocument(events, sizeFromJson(argument(arguments, "size"), "size"))));
       })},
      {"formatSeconds", onTree([](const Json& arguments) -> Value {
         return okJson(Json(formatSeconds(numberArgument(arguments, "ms"))));
       })},
  };
  return table;
}

}  // namespace

Result<std::string> compileRenderJson(std::string_view requestJson) {
  // Going through the table gives this call the same exception handling as every named operation.
  return invokeOperationJson("compileRender", requestJson);
}

Result<std::string> parseProbeResultJson(std::string_view reportText) {
  // Takes the bare report text, not an arguments object, and bypasses the table. It therefore
  // needs its own handler, and its errors carry no operation name.
  try {
    Result<MediaInfo> info = parseProbeResult(reportText);
    if (!info.ok()) return Result<std::string>::fail(info.error());
    return Result<std::string>::ok(toJson(info.value()).dump());
  } catch (const std::exception& error) {
    return Result<std::string>::fail(error.what());
  }
}

Result<std::string> invokeOperationJson(std::string_view operation,
                                        std::string_view argumentsJson) {
  try {
    // Inside the try because the first call builds the table, and an exception from that should
    // also become a failed Result.
    const auto& table = operations();
    auto found = table.find(operation);
    if (found == table.end()) {
      return Result<std::string>::fail("unknown core operation " + std::string(operation));
    }
    return found->second(argumentsJson);
  } catch (const ArgumentError& error) {
    // Puts the operation's name before the reader's message, as in "parseFrameRate: rate must be
    // text".
    return Result<std::string>::fail(std::string(operation) + ": " + error.message);
  } catch (const std::exception& error) {
    return Result<std::string>::fail(std::string(operation) + ": " + error.what());
  }
}

std::string invokeOperation(std::string_view operation, std::string_view argumentsJson) {
  try {
    Result<std::string> result = invokeOperationJson(operation, argumentsJson);
    // The value is already JSON text, so it is spliced in as it is; quoting it would turn the
    // result into a string. A value of 30 gives {"ok":true,"value":30}.
    if (result.ok()) return "{\"ok\":true,\"value\":" + result.value() + "}";
    Json failure = Json::object();
    failure["ok"] = false;
    failure["error"] = result.error();
    // Error text can quote the caller's bytes, such as an unknown operation name. With `replace`,
    // invalid UTF-8 becomes a replacement character instead of making dump() throw and losing the
    // message. The -1 keeps the output on one line.
    return failure.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (...) {
    // Catches what invokeOperationJson does not, including exceptions not derived from
    // std::exception and failures while the envelope is built. The answer is a fixed literal, so
    // it depends on neither the result nor the JSON writer.
    return "{\"ok\":false,\"error\":\"core failure\"}";
  }
}

}  // namespace crovin
