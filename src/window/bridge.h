#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "window/dialogs.h"
#include "window/media_files.h"

namespace crovin::window {

// What a call of the page ends with: a JSON value, or the plain error text the promise rejects
// with.
struct CallOutcome {
  bool ok = false;
  nlohmann::json value;
  std::string error;

  static CallOutcome success(nlohmann::json v) { return {true, std::move(v), std::string()}; }
  static CallOutcome failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

// Runs one native command (a name without ':') to its end.
using CommandRunner =
    std::function<CallOutcome(const std::string& name, const nlohmann::json& args)>;

// The dialogs the bridge shows; the window passes the native ones, tests pass fakes.
struct DialogBackend {
  std::function<std::optional<std::vector<std::string>>(const OpenDialogOptions&)> open;
  std::function<std::optional<std::string>(const SaveDialogOptions&)> save;
  std::function<void(const MessageDialogOptions&)> message;
};

// The window operations the page may use from its header strip; an operation left empty is not
// granted.
struct WindowBackend {
  std::function<void()> start_dragging;
  std::function<void()> toggle_maximize;
};

// The files the page may play and the origin that serves them ("http://127.0.0.1:<port>", empty
// when nothing could be served). Without files, media:url is not granted.
struct MediaAccess {
  std::shared_ptr<MediaFiles> files;
  std::string origin;
};

// Routes the page's calls: plain names to the command runner, the granted shell operations
// (dialog:open, dialog:save, dialog:message, window:start_dragging, window:toggle_maximize,
// media:url) to the dialogs, the window and the media files, and every other ':' name to an ACL
// refusal. With automation on, automation:set_dialog_answers queues answers that the next
// open/save dialogs return instead of showing anything. Every path the open dialog or
// take_opened_files (the command line, a drop) returns becomes playable; media:url {path} answers its address, and refuses a path never opened.
class Bridge {
 public:
  Bridge(CommandRunner commands, DialogBackend dialogs, bool automation, WindowBackend window = {},
         MediaAccess media = {});

  CallOutcome call(const std::string& name, const nlohmann::json& args);

 private:
  CallOutcome open_dialog(const nlohmann::json& args);
  CallOutcome save_dialog(const nlohmann::json& args);
  CallOutcome message_dialog(const nlohmann::json& args);
  CallOutcome set_dialog_answers(const nlohmann::json& args);
  CallOutcome mediaUrl(const nlohmann::json& args);
  void allowOpened(const nlohmann::json& answer);

  CommandRunner commands_;
  DialogBackend dialogs_;
  bool automation_;
  WindowBackend window_;
  MediaAccess media_;
  std::deque<nlohmann::json> open_answers_;
  std::deque<nlohmann::json> save_answers_;
};

// One call as the injected script posts it.
struct PageCall {
  std::string token;  // identifies the document that made the call
  std::int64_t id = 0;
  std::string name;
  nlohmann::json args;
};

// Reads a posted message; nullopt when it is not a well-formed call (such a message cannot be
// answered because it names no call).
std::optional<PageCall> parse_page_call(const std::string& message);

// Script that settles `call` in the page with `outcome`.
std::string reply_script(const PageCall& call, const CallOutcome& outcome);

// Script that delivers one event to every listener of its name.
std::string event_script(const std::string& event, const nlohmann::json& payload);

// The script injected at document start: it only arms itself in the top frame of `origin`.
// `settings` is the object exposed as window.__CROVIN__.settings.
std::string bridge_script(const std::string& origin, const nlohmann::json& settings);

// window.__CROVIN__.settings from the environment: backendUrl, backendPublicKey and apiBaseUrl
// from CROVIN_BACKEND_URL, CROVIN_BACKEND_PUBLIC_KEY and CROVIN_API_BASE_URL, each only when set.
// With them, `localServiceKey`: the local service's per-user key when its file can be read.
nlohmann::json settings_from_environment();

// The per-user key the local crovin-server keeps in its data folder; empty when unreadable.
std::string local_service_key();

}  // namespace crovin::window
