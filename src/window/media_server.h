#pragma once

#include <memory>
#include <string>

#include "window/media_files.h"

namespace crovin::window {

// Serves the opened files to the page's media elements over HTTP on the loopback interface:
// WebKitGTK hands media addresses straight to GStreamer, which cannot read the app's own
// scheme, so media needs an http address. Only GET/HEAD of "/media/<id>" for an id that
// MediaFiles handed out is answered (with byte ranges, so seeking works); every other path is
// 404 and a request naming another host (a rebound DNS name) is 403. CORS allows only
// `pageOrigin` (the app's own page, which may then draw frames on a canvas), so no other
// origin can read a file even if it learned an address.
class MediaServer {
 public:
  MediaServer(std::shared_ptr<const MediaFiles> files, std::string pageOrigin);
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // Listens on 127.0.0.1 at a free port, on a thread of its own. False with `error` set when
  // no port could be had.
  bool start(std::string& error);

  // "http://127.0.0.1:<port>" once started, else empty.
  std::string origin() const;

  // Stops listening and waits for the thread; called by the destructor too.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace crovin::window
