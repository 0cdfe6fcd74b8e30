#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "crovin/result.h"
#include "window/dialogs.h"
#include "window/media_files.h"

namespace crovin::window {

// What a call of the page ends with: a JSON value, or the plain error text the promise rejects
// with.
using CallOutcome = Result<nlohmann::json>;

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
  std::function<void()> startDragging;
  std::function<void()> toggleMaximize;
};

// The files the page may play and the origin that serves them ("http://127.0.0.1:<port>", empty
// when nothing could be served). Without files, media:url is not granted.
struct MediaAccess {
  std::shared_ptr<MediaFiles> files;
  std::string origin;
  // The playable copy the host made of a source, if there is one; media:url {path, proxy: true}
  // serves it in place of the source. Empty: no copies are served.
  std::function<std::optional<std::string>(const std::string& path)> proxyOf = nullptr;
  // Whether a file is a preview the host rendered; media:url {path, preview: true} serves it.
  std::function<bool(const std::string& path)> isPreview = nullptr;
};

// Routes the page's calls: plain names to the command runner, the granted shell operations
// (dialog:open, dialog:save, dialog:message, window:start_dragging, window:toggle_maximize,
// media:url) to the dialogs, the window and the media files, and every other ':' name to an ACL
// refusal. With automation on, automation:set_dialog_answers queues answers that the next
// open/save dialogs return instead of showing anything. Every path the open dialog or
// take_opened_files (the command line, a drop) returns becomes playable; media:url {path} answers
// its address, and refuses a path never opened.
class Bridge {
 public:
  Bridge(CommandRunner commands, DialogBackend dialogs, bool automation, WindowBackend window = {},
         MediaAccess media = {});

  CallOutcome call(const std::string& name, const nlohmann::json& args);

 private:
  CallOutcome openDialog(const nlohmann::json& args);
  CallOutcome saveDialog(const nlohmann::json& args);
  CallOutcome messageDialog(const nlohmann::json& args);
  CallOutcome setDialogAnswers(const nlohmann::json& args);
  CallOutcome mediaUrl(const nlohmann::json& args);
  void allowOpened(const nlohmann::json& answer);

  CommandRunner commands_;
  DialogBackend dialogs_;
  bool automation_;
  WindowBackend window_;
  MediaAccess media_;
  std::deque<nlohmann::json> openAnswers_;
  std::deque<nlohmann::json> saveAnswers_;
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
std::optional<PageCall> parsePageCall(const std::string& message);

// Script that settles `call` in the page with `outcome`.
std::string replyScript(const PageCall& call, const CallOutcome& outcome);

// Script that delivers one event to every listener of its name.
std::string eventScript(const std::string& event, const nlohmann::json& payload);

// The script injected at document start: it only arms itself in the top frame of `origin`.
// `settings` is the object exposed as window.__CROVIN__.settings.
std::string bridgeScript(const std::string& origin, const nlohmann::json& settings);

// window.__CROVIN__.settings from the environment: backendUrl, backendPublicKey and apiBaseUrl
// from CROVIN_BACKEND_URL, CROVIN_BACKEND_PUBLIC_KEY and CROVIN_API_BASE_URL, each only when set.
// With them, `localServiceKey`: the local service's per-user key when its file can be read.
nlohmann::json settingsFromEnvironment();

// The per-user key the local crovin-server keeps in its data folder; empty when unreadable.
std::string localServiceKey();

}  // namespace crovin::window
