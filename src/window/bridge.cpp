#include "window/bridge.h"

#include <cstdlib>
#include <fstream>
#include <utility>

namespace crovin::window {

const char* bridge_js_template();  // generated from bridge.js at build time

namespace {

using nlohmann::json;

std::string js_literal(const json& value) {
  // ASCII-only output with invalid UTF-8 replaced: tool output in an error text can hold any
  // bytes, and the result must still be one valid script literal.
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

std::string arg_error(const std::string& key, const std::string& command,
                      const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// Reads an optional option of a dialog call; absent and null both mean "not given".
template <class T>
bool read_option(const json& args, const char* key, const std::string& command, T& out,
                 std::string& error) {
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return true;
  try {
    out = args.at(key).get<T>();
    return true;
  } catch (const json::exception& e) {
    error = arg_error(key, command, e.what());
    return false;
  }
}

bool read_filters(const json& args, const std::string& command, std::vector<FileFilter>& out,
                  std::string& error) {
  if (!args.is_object() || !args.contains("filters") || args.at("filters").is_null()) return true;
  const json& filters = args.at("filters");
  if (!filters.is_array()) {
    error = arg_error("filters", command, "expected an array of {name, extensions}");
    return false;
  }
  for (const json& item : filters) {
    if (!item.is_object() || !item.contains("extensions") || !item.at("extensions").is_array()) {
      error = arg_error("filters", command, "expected an array of {name, extensions}");
      return false;
    }
    FileFilter filter;
    for (const json& extension : item.at("extensions")) {
      if (!extension.is_string()) {
        error = arg_error("filters", command, "extensions must be strings");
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
bool valid_dialog_answer(const json& answer, bool allow_list) {
  if (answer.is_null() || answer.is_string()) return true;
  if (!allow_list || !answer.is_array()) return false;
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
  if (name.find(':') == std::string::npos) {
    try {
      CallOutcome outcome = commands_(name, args);
      // Files handed over from the command line or a drop were opened by the user too.
      if (name == "take_opened_files" && outcome.ok) allowOpened(outcome.value);
      return outcome;
    } catch (const std::exception& e) {
      return CallOutcome::failure(e.what());
    }
  }
  if (name == "dialog:open") return open_dialog(args);
  if (name == "dialog:save") return save_dialog(args);
  if (name == "dialog:message") return message_dialog(args);
  if (name == "window:start_dragging" && window_.start_dragging) {
    window_.start_dragging();
    return CallOutcome::success(nullptr);
  }
  if (name == "window:toggle_maximize" && window_.toggle_maximize) {
    window_.toggle_maximize();
    return CallOutcome::success(nullptr);
  }
  if (name == "media:url" && media_.files) return mediaUrl(args);
  if (automation_ && name == "automation:set_dialog_answers") return set_dialog_answers(args);
  return CallOutcome::failure("Command " + name + " not allowed by ACL");
}

CallOutcome Bridge::open_dialog(const json& args) {
  const std::string command = "dialog:open";
  OpenDialogOptions options;
  std::string error;
  if (!read_option(args, "multiple", command, options.multiple, error) ||
      !read_option(args, "title", command, options.title, error) ||
      !read_filters(args, command, options.filters, error)) {
    return CallOutcome::failure(error);
  }
  if (!open_answers_.empty()) {
    json answer = std::move(open_answers_.front());
    open_answers_.pop_front();
    allowOpened(answer);
    return CallOutcome::success(std::move(answer));
  }
  std::optional<std::vector<std::string>> paths = dialogs_.open(options);
  if (!paths || paths->empty()) return CallOutcome::success(nullptr);
  json answer = options.multiple ? json(*paths) : json(paths->front());
  allowOpened(answer);
  return CallOutcome::success(std::move(answer));
}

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
  if (!args.is_object() || !args.contains("path")) {
    return CallOutcome::failure(
        arg_error("path", command, "command " + command + " missing required key path"));
  }
  std::string path;
  std::string error;
  if (!read_option(args, "path", command, path, error)) return CallOutcome::failure(error);
  const std::optional<std::string> address = media_.files->addressOf(path);
  // Only what the user chose can be played: the page cannot widen its own reach.
  if (!address) return CallOutcome::failure("not an opened file: " + path);
  if (media_.origin.empty()) return CallOutcome::failure("media cannot be served: no local port");
  return CallOutcome::success(media_.origin + *address);
}

CallOutcome Bridge::save_dialog(const json& args) {
  const std::string command = "dialog:save";
  SaveDialogOptions options;
  std::string error;
  if (!read_option(args, "defaultPath", command, options.default_path, error) ||
      !read_option(args, "title", command, options.title, error) ||
      !read_filters(args, command, options.filters, error)) {
    return CallOutcome::failure(error);
  }
  if (!save_answers_.empty()) {
    json answer = std::move(save_answers_.front());
    save_answers_.pop_front();
    return CallOutcome::success(std::move(answer));
  }
  std::optional<std::string> path = dialogs_.save(options);
  if (!path) return CallOutcome::success(nullptr);
  return CallOutcome::success(*path);
}

CallOutcome Bridge::message_dialog(const json& args) {
  const std::string command = "dialog:message";
  MessageDialogOptions options;
  std::string error;
  if (!args.is_object() || !args.contains("message")) {
    return CallOutcome::failure(
        arg_error("message", command, "command " + command + " missing required key message"));
  }
  if (!read_option(args, "message", command, options.message, error) ||
      !read_option(args, "title", command, options.title, error)) {
    return CallOutcome::failure(error);
  }
  dialogs_.message(options);
  return CallOutcome::success(nullptr);
}

CallOutcome Bridge::set_dialog_answers(const json& args) {
  const std::string command = "automation:set_dialog_answers";
  json open = args.is_object() ? args.value("open", json::array()) : json::array();
  json save = args.is_object() ? args.value("save", json::array()) : json::array();
  if (!open.is_array()) return CallOutcome::failure(arg_error("open", command, "expected array"));
  if (!save.is_array()) return CallOutcome::failure(arg_error("save", command, "expected array"));
  for (const json& answer : open) {
    if (!valid_dialog_answer(answer, true)) {
      return CallOutcome::failure(
          arg_error("open", command, "answers are string, string[] or null"));
    }
  }
  for (const json& answer : save) {
    if (!valid_dialog_answer(answer, false)) {
      return CallOutcome::failure(arg_error("save", command, "answers are string or null"));
    }
  }
  for (json& answer : open) open_answers_.push_back(std::move(answer));
  for (json& answer : save) save_answers_.push_back(std::move(answer));
  return CallOutcome::success(nullptr);
}

std::optional<PageCall> parse_page_call(const std::string& message) {
  json parsed = json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  const auto token = parsed.find("token");
  const auto id = parsed.find("id");
  const auto name = parsed.find("name");
  if (token == parsed.end() || !token->is_string() || id == parsed.end() ||
      !id->is_number_integer() || name == parsed.end() || !name->is_string()) {
    return std::nullopt;
  }
  PageCall call;
  call.token = token->get<std::string>();
  call.id = id->get<std::int64_t>();
  call.name = name->get<std::string>();
  const auto args = parsed.find("args");
  call.args = (args == parsed.end() || args->is_null()) ? json::object() : *args;
  return call;
}

std::string reply_script(const PageCall& call, const CallOutcome& outcome) {
  return "window.__crovinNative&&window.__crovinNative.reply(" + js_literal(call.token) + "," +
         std::to_string(call.id) + "," + (outcome.ok ? "true" : "false") + "," +
         js_literal(outcome.ok ? outcome.value : json(outcome.error)) + ");";
}

std::string event_script(const std::string& event, const json& payload) {
  return "window.__crovinNative&&window.__crovinNative.emit(" + js_literal(event) + "," +
         js_literal(payload) + ");";
}

std::string bridge_script(const std::string& origin, const json& settings) {
  std::string script = bridge_js_template();
  auto replace = [&script](const std::string& placeholder, const std::string& value) {
    const std::size_t at = script.find(placeholder);
    if (at != std::string::npos) script.replace(at, placeholder.size(), value);
  };
  replace("__CROVIN_ORIGIN__", js_literal(origin));
  replace("__CROVIN_SETTINGS__", js_literal(settings.is_object() ? settings : json::object()));
  return script;
}

json settings_from_environment() {
  json settings = json::object();
  const std::pair<const char*, const char*> kVariables[] = {
      {"CROVIN_BACKEND_URL", "backendUrl"},
      {"CROVIN_BACKEND_PUBLIC_KEY", "backendPublicKey"},
      {"CROVIN_API_BASE_URL", "apiBaseUrl"},
  };
  for (const auto& [variable, key] : kVariables) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') settings[key] = value;
  }
  const std::string key = local_service_key();
  if (!key.empty()) settings["localServiceKey"] = key;
  return settings;
}

std::string local_service_key() {
  // The folder the service keeps its data in: CROVIN_SERVER_DATA as the service reads it, else
  // its default, the XDG data home on Linux and the local application data folder on Windows.
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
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
