/*
 * Turns messages posted by the page into native work and the results back into script.
 * parsePageCall decodes a message, Bridge::call routes it by name to a command, dialog, window
 * operation or media lookup, and replyScript renders the outcome for the same token and id. Calls
 * on one Bridge share state: queued automation answers are used up before real dialogs are shown,
 * and allowOpened records the files for which mediaUrl may later give out addresses. Separate
 * functions collect settings from the environment and a key file, and fill the template of the
 * injected script.
 */
#include "window/bridge.h"

#include <cstdlib>
#include <fstream>
#include <utility>

namespace crovin::window {

const char* bridgeJsTemplate();  // generated from bridge.js at build time

namespace {

using nlohmann::json;

// Strings come back with their quotes and escapes, so callers splice the result into script as it
// is and must not add quotes of their own. The indent of -1 keeps the output on one line.
std::string jsLiteral(const json& value) {
  // ASCII-only output with invalid UTF-8 replaced: tool output in an error text can hold any
  // bytes, and the result must still be one valid script literal.
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

std::string argError(const std::string& key, const std::string& command,
                     const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// Reads an optional option of a dialog call; absent and null both mean "not given".
template <class T>
bool readOption(const json& args, const char* key, const std::string& command, T& out,
                std::string& error) {
  // True means "no error", not "value read": out keeps the default its caller gave it.
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return true;
  try {
    // get throws on a type mismatch, such as "yes" for a bool; the catch turns that into the error
    // text the page receives.
    out = args.at(key).get<T>();
    return true;
  } catch (const json::exception& e) {
    error = argError(key, command, e.what());
    return false;
  }
}

// Each filter needs an array of string extensions, while its name is optional and is skipped when
// it is not a string. On failure out may already hold the filters before the bad one, so callers
// must give up the whole call.
bool readFilters(const json& args, const std::string& command, std::vector<FileFilter>& out,
                 std::string& error) {
  if (!args.is_object() || !args.contains("filters") || args.at("filters").is_null()) return true;
  const json& filters = args.at("filters");
  if (!filters.is_array()) {
    error = argError("filters", command, "expected an array of {name, extensions}");
    return false;
  }
  for (const json& item : filters) {
    if (!item.is_object() || !item.contains("extensions") || !item.at("extensions").is_array()) {
      error = argError("filters", command, "expected an array of {name, extensions}");
      return false;
    }
    FileFilter filter;
    for (const json& extension : item.at("extensions")) {
      if (!extension.is_string()) {
        error = argError("filters", command, "extensions must be strings");
        return false;
      }
      filter.extensions.push_back(extension.get<std::string>());
    }
    if (item.contains("name") && item.at("name").is_string()) {
      filter.name = item.at("name").get<std::string>();
    }
    out.push_back(std::move(filter));
  }
  return true;
}

// An automation answer must have the shape the real dialog would give.
bool validDialogAnswer(const json& answer, bool allowList) {
  // Null stands for a dialog the user cancelled. A list is accepted just for the open dialog,
  // since saving yields a single path.
  if (answer.is_null() || answer.is_string()) return true;
  if (!allowList || !answer.is_array()) return false;
  for (const json& item : answer) {
    if (!item.is_string()) return false;
  }
  return true;
}

}  // namespace

Bridge::Bridge(CommandRunner commands, DialogBackend dialogs, bool automation, WindowBackend window,
               MediaAccess media)
    : commands_(std::move(commands)),
      dialogs_(std::move(dialogs)),
      automation_(automation),
      window_(std::move(window)),
      media_(std::move(media)) {}

CallOutcome Bridge::call(const std::string& name, const json& args) {
  // The colon alone picks the route: a name without one goes to the command runner, and a name
  // with one never does, so a command cannot stand in for a shell operation.
  if (name.find(':') == std::string::npos) {
    // An exception from a command becomes an ordinary failed outcome, so the page still gets a
    // reply for its call.
    try {
      CallOutcome outcome = commands_(name, args);
      // Files handed over from the command line or a drop were opened by the user too.
      if (name == "take_opened_files" && outcome.ok()) allowOpened(outcome.value());
      return outcome;
    } catch (const std::exception& e) {
      return CallOutcome::fail(e.what());
    }
  }
  if (name == "dialog:open") return openDialog(args);
  if (name == "dialog:save") return saveDialog(args);
  if (name == "dialog:message") return messageDialog(args);
  // An empty std::function tests as false, so an operation that is not granted falls through to
  // the same refusal as an unknown name.
  if (name == "window:start_dragging" && window_.startDragging) {
    window_.startDragging();
    return CallOutcome::ok(nullptr);
  }
  if (name == "window:toggle_maximize" && window_.toggleMaximize) {
    window_.toggleMaximize();
    return CallOutcome::ok(nullptr);
  }
  // This test also protects mediaUrl, which uses media_.files without checking it again.
  if (name == "media:url" && media_.files) return mediaUrl(args);
  if (automation_ && name == "automation:set_dialog_answers") return setDialogAnswers(args);
  return CallOutcome::fail("Command " + name + " not allowed by ACL");
}

CallOutcome Bridge::openDialog(const json& args) {
  const std::string command = "dialog:open";
  OpenDialogOptions options;
  std::string error;
  // Options are checked before the queue is touched, so a malformed call fails without using up an
  // automation answer.
  if (!readOption(args, "multiple", command, options.multiple, error) ||
      !readOption(args, "title", command, options.title, error) ||
      !readFilters(args, command, options.filters, error)) {
    return CallOutcome::fail(error);
  }
  // A queued answer is returned in the shape it was queued in, whatever "multiple" says, and its
  // paths become playable as if the user had picked them.
  if (!openAnswers_.empty()) {
    json answer = std::move(openAnswers_.front());
    openAnswers_.pop_front();
    // Has to come before the move in the next statement, which may leave the answer empty.
    allowOpened(answer);
    return CallOutcome::ok(std::move(answer));
  }
  std::optional<std::vector<std::string>> paths = dialogs_.open(options);
  // Null tells the page that nothing was chosen. An empty list is treated the same way, which
  // keeps front() below off an empty vector.
  if (!paths || paths->empty()) return CallOutcome::ok(nullptr);
  // With "multiple" even a single path is sent as an array. Without it only the first path is
  // sent, and only that one becomes playable, because allowOpened works on the shaped answer.
  json answer = options.multiple ? json(*paths) : json(paths->front());
  allowOpened(answer);
  return CallOutcome::ok(std::move(answer));
}

// Takes an answer in any dialog shape: a string or the strings of an array are allowed, and
// anything else, such as the null of a cancelled dialog, is ignored.
void Bridge::allowOpened(const json& answer) {
  if (!media_.files) return;
  if (answer.is_string()) media_.files->allow(answer.get<std::string>());
  if (!answer.is_array()) return;
  for (const json& item : answer) {
    if (item.is_string()) media_.files->allow(item.get<std::string>());
  }
}

CallOutcome Bridge::mediaUrl(const json& args) {
  const std::string command = "media:url";
  // Checked separately because readOption accepts a missing key without complaint.
  if (!args.is_object() || !args.contains("path")) {
    return CallOutcome::fail(
        argError("path", command, "command " + command + " missing required key path"));
  }
  std::string path;
  std::string error;
  if (!readOption(args, "path", command, path, error)) return CallOutcome::fail(error);
  bool proxy = false;
  bool preview = false;
  if (!readOption(args, "proxy", command, proxy, error) ||
      !readOption(args, "preview", command, preview, error)) {
    return CallOutcome::fail(error);
  }
  // Previews are handled first, so "proxy" has no effect when both are set. The path need not have
  // been opened: isPreview decides, and without that function every preview is refused.
  if (preview) {
    // The host's own output, named by the host: nothing the page could point elsewhere.
    if (!media_.isPreview || !media_.isPreview(path)) {
      return CallOutcome::fail("not a rendered preview: " + path);
    }
    if (media_.origin.empty()) return CallOutcome::fail("media cannot be served: no local port");
    return CallOutcome::ok(media_.origin + media_.files->allow(path));
  }
  // The source itself is looked up even when a proxy is wanted, so proxyOf is never asked about a
  // file that was not opened.
  std::optional<std::string> address = media_.files->addressOf(path);
  // Only what the user chose can be played: the page cannot widen its own reach.
  if (!address) return CallOutcome::fail("not an opened file: " + path);
  if (media_.origin.empty()) return CallOutcome::fail("media cannot be served: no local port");
  if (proxy) {
    // The copy of an opened file is as much the user's choice as the file itself.
    const auto copy = media_.proxyOf ? media_.proxyOf(path) : std::nullopt;
    if (!copy) return CallOutcome::fail("no playable copy of " + path);
    // The copy is registered too, and its address replaces that of the source.
    address = media_.files->allow(*copy);
  }
  return CallOutcome::ok(media_.origin + *address);
}

// Follows the order of openDialog: options, then queue, then real dialog. The chosen path is not
// passed to allowOpened, so saving to a file does not make it playable.
CallOutcome Bridge::saveDialog(const json& args) {
  const std::string command = "dialog:save";
  SaveDialogOptions options;
  std::string error;
  if (!readOption(args, "defaultPath", command, options.defaultPath, error) ||
      !readOption(args, "title", command, options.title, error) ||
      !readFilters(args, command, options.filters, error)) {
    return CallOutcome::fail(error);
  }
  if (!saveAnswers_.empty()) {
    json answer = std::move(saveAnswers_.front());
    saveAnswers_.pop_front();
    return CallOutcome::ok(std::move(answer));
  }
  std::optional<std::string> path = dialogs_.save(options);
  if (!path) return CallOutcome::ok(nullptr);
  return CallOutcome::ok(*path);
}

CallOutcome Bridge::messageDialog(const json& args) {
  const std::string command = "dialog:message";
  MessageDialogOptions options;
  std::string error;
  // The message is required, so its absence is reported here; readOption would let it pass and an
  // empty dialog would appear.
  if (!args.is_object() || !args.contains("message")) {
    return CallOutcome::fail(
        argError("message", command, "command " + command + " missing required key message"));
  }
  if (!readOption(args, "message", command, options.message, error) ||
      !readOption(args, "title", command, options.title, error)) {
    return CallOutcome::fail(error);
  }
  dialogs_.message(options);
  return CallOutcome::ok(nullptr);
}

CallOutcome Bridge::setDialogAnswers(const json& args) {
  const std::string command = "automation:set_dialog_answers";
  // The empty array stands in for a missing key only. An explicit null is returned as null and
  // refused by the array check below.
  json open = args.is_object() ? args.value("open", json::array()) : json::array();
  json save = args.is_object() ? args.value("save", json::array()) : json::array();
  if (!open.is_array()) return CallOutcome::fail(argError("open", command, "expected array"));
  if (!save.is_array()) return CallOutcome::fail(argError("save", command, "expected array"));
  // Both lists are checked in full before anything is queued, so a refused call leaves the queues
  // as they were.
  for (const json& answer : open) {
    if (!validDialogAnswer(answer, true)) {
      return CallOutcome::fail(argError("open", command, "answers are string, string[] or null"));
    }
  }
  for (const json& answer : save) {
    if (!validDialogAnswer(answer, false)) {
      return CallOutcome::fail(argError("save", command, "answers are string or null"));
    }
  }
  // New answers line up behind those still waiting from earlier calls.
  for (json& answer : open) openAnswers_.push_back(std::move(answer));
  for (json& answer : save) saveAnswers_.push_back(std::move(answer));
  return CallOutcome::ok(nullptr);
}

std::optional<PageCall> parsePageCall(const std::string& message) {
  // With exceptions switched off, broken JSON yields a discarded value, which is tested next.
  json parsed = json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  const auto token = parsed.find("token");
  const auto id = parsed.find("id");
  const auto name = parsed.find("name");
  // The id must be a true integer: 1.5 and "1" are both refused. It is read as an int64 and
  // written back unquoted in the reply.
  if (token == parsed.end() || !token->is_string() || id == parsed.end() ||
      !id->is_number_integer() || name == parsed.end() || !name->is_string()) {
    return std::nullopt;
  }
  PageCall call;
  call.token = token->get<std::string>();
  call.id = id->get<std::int64_t>();
  call.name = name->get<std::string>();
  const auto args = parsed.find("args");
  // Missing or null args become an empty object, but arrays and plain values pass through
  // unchanged, which is why the Bridge methods test is_object first.
  call.args = (args == parsed.end() || args->is_null()) ? json::object() : *args;
  return call;
}

// For token "t1", id 7 and a null result the call reads reply("t1",7,true,null); on failure the
// flag is false and the last argument is the error text. The leading && makes the script do
// nothing in a document without __crovinNative.
std::string replyScript(const PageCall& call, const CallOutcome& outcome) {
  return "window.__crovinNative&&window.__crovinNative.reply(" + jsLiteral(call.token) + "," +
         std::to_string(call.id) + "," + (outcome.ok() ? "true" : "false") + "," +
         jsLiteral(outcome.ok() ? outcome.value() : json(outcome.error())) + ");";
}

std::string eventScript(const std::string& event, const json& payload) {
  return "window.__crovinNative&&window.__crovinNative.emit(" + jsLiteral(event) + "," +
         jsLiteral(payload) + ");";
}

std::string bridgeScript(const std::string& origin, const json& settings) {
  std::string script = bridgeJsTemplate();
  // Replaces the first occurrence only, and leaves the script alone when the placeholder is
  // absent.
  auto replace = [&script](const std::string& placeholder, const std::string& value) {
    const std::size_t at = script.find(placeholder);
    if (at != std::string::npos) script.replace(at, placeholder.size(), value);
  };
  // The origin goes in first, so text inside the settings is never searched for the origin
  // placeholder.
  replace("__CROVIN_ORIGIN__", jsLiteral(origin));
  replace("__CROVIN_SETTINGS__", jsLiteral(settings.is_object() ? settings : json::object()));
  return script;
}

json settingsFromEnvironment() {
  json settings = json::object();
  const std::pair<const char*, const char*> kVariables[] = {
      {"CROVIN_BACKEND_URL", "backendUrl"},
      {"CROVIN_BACKEND_PUBLIC_KEY", "backendPublicKey"},
      {"CROVIN_API_BASE_URL", "apiBaseUrl"},
  };
  for (const auto& [variable, key] : kVariables) {
    const char* value = std::getenv(variable);
    // A variable set to the empty string counts as not set, so its key is left out.
    if (value != nullptr && *value != '\0') settings[key] = value;
  }
  const std::string key = localServiceKey();
  if (!key.empty()) settings["localServiceKey"] = key;
  return settings;
}

std::string localServiceKey() {
  // The folder the service keeps its data in: CROVIN_SERVER_DATA as the service reads it, else
  // its default, the XDG data home on Linux and the local application data folder on Windows.
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  // The first variable that is not empty settles the folder. If no key file lies there the result
  // is empty; the later folders are not tried as well.
  std::string folder = variable("CROVIN_SERVER_DATA");
  if (folder.empty() && !variable("XDG_DATA_HOME").empty()) {
    folder = variable("XDG_DATA_HOME") + "/crovin-server";
  }
  if (folder.empty() && !variable("HOME").empty()) {
    folder = variable("HOME") + "/.local/share/crovin-server";
  }
  if (folder.empty() && !variable("LOCALAPPDATA").empty()) {
    folder = variable("LOCALAPPDATA") + "\\Crovin\\server";
  }
  if (folder.empty()) return "";
  // A file that cannot be opened needs no branch of its own: getline then leaves the key empty.
  // The newline is dropped, but in binary mode a carriage return would stay and fail the character
  // check below.
  std::ifstream file(folder + "/public-key", std::ios::binary);
  std::string key;
  std::getline(file, key);
  // A key is base64url text; anything else is not the service's file.
  const bool plain =
      key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
      std::string::npos;
  return plain ? key : "";
}

}  // namespace crovin::window
