// Injected at document start into the top frame. Gives the page window.__CROVIN__: invoke()
// for native commands and dialogs, listen() for the render events, and the service settings of
// the host's environment. The host fills in the two placeholders before injecting.
(function () {
  "use strict";
  var ORIGIN = __CROVIN_ORIGIN__;
  var SETTINGS = __CROVIN_SETTINGS__;
  if (window !== window.top || location.origin !== ORIGIN || window.__crovinNative) return;

  // WebView2 delivers only the top document's messages to the host. WebKitGTK keeps its message
  // handler in a script world of its own that frames and page scripts cannot reach; a relay
  // there takes calls that this window posts to itself, and only those.
  function post(text) {
    if (window.chrome && window.chrome.webview) {
      window.chrome.webview.postMessage(text);
    } else {
      window.postMessage({ crovinCall: text }, ORIGIN);
    }
  }

  // A fresh token per document: a reply meant for an earlier page load never settles a call of
  // this one even when the call ids coincide.
  var token = (function () {
    var bytes = new Uint8Array(16);
    if (window.crypto && window.crypto.getRandomValues) window.crypto.getRandomValues(bytes);
    else for (var i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
    return Array.prototype.map
      .call(bytes, function (b) {
        return (b + 256).toString(16).slice(1);
      })
      .join("");
  })();
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(
          JSON.stringify({
            token: token,
            id: id,
            name: String(name),
            args: args == null ? {} : args,
          }),
        );
      } catch (error) {
        pending.delete(id);
        reject(String(error && error.message ? error.message : error));
      }
    });
  }

  function listen(event, callback) {
    var list = listeners.get(event);
    if (!list) listeners.set(event, (list = []));
    var entry = { callback: callback };
    list.push(entry);
    return function unlisten() {
      var current = listeners.get(event);
      if (!current) return;
      var at = current.indexOf(entry);
      if (at >= 0) current.splice(at, 1);
    };
  }

  function reply(replyToken, id, ok, value) {
    if (replyToken !== token) return;
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(value);
  }

  function emit(event, payload) {
    var list = listeners.get(event);
    if (!list) return;
    list.slice().forEach(function (entry) {
      try {
        entry.callback({ event: event, payload: payload });
      } catch (error) {
        // One failing subscriber must not starve the others; report it like an uncaught error.
        setTimeout(function () {
          throw error;
        });
      }
    });
  }

  Object.defineProperty(window, "__crovinNative", {
    value: Object.freeze({ reply: reply, emit: emit }),
  });
  window.__CROVIN__ = Object.freeze({
    invoke: invoke,
    listen: listen,
    settings: Object.freeze(SETTINGS),
  });
})();
