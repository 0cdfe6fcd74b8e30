/*
 * Answers HTTP requests for opened files on 127.0.0.1. The constructor installs the route, start()
 * binds a port and then gives the accept loop its thread, and stop() ends that loop and joins. A
 * request passes the Host check, the id lookup and the range parsing before its body is streamed
 * from disk in pieces. The handler runs on pool threads and reads Impl without a lock, which works
 * because files, pageOrigin and port are set before the thread starts and not changed afterwards.
 */
#include "window/media_server.h"

#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace crovin::window {

struct MediaServer::Impl {
  std::shared_ptr<const MediaFiles> files;
  std::string pageOrigin;
  httplib::Server server;
  std::thread thread;
  int port = 0;
};

namespace {

// Upper bound of one read: a body of 600000 bytes goes out as 262144, 262144 and 75712.
constexpr std::size_t kChunk = 256 * 1024;

// Fills in the response but does not end the handler, so callers return right after it.
void refuse(httplib::Response& response, int status, const char* text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

MediaServer::MediaServer(std::shared_ptr<const MediaFiles> files, std::string pageOrigin)
    : impl_(std::make_unique<Impl>()) {
  impl_->files = std::move(files);
  impl_->pageOrigin = std::move(pageOrigin);
  // A media element keeps a few connections; the app has one page.
  impl_->server.new_task_queue = [] { return new httplib::ThreadPool(4); };
  Impl* impl = impl_.get();
  // The id is exactly 32 lowercase hex digits, so no path can be smuggled in through it. The raw
  // Impl pointer stays valid because the destructor joins the thread before impl_ is freed.
  impl_->server.Get(R"(/media/([0-9a-f]{32}))", [impl](const httplib::Request& request,
                                                       httplib::Response& response) {
    // The match is exact, port included: "localhost" with the right port is refused too.
    if (request.get_header_value("Host") != "127.0.0.1:" + std::to_string(impl->port)) {
      refuse(response, 403, "forbidden");
      return;
    }
    const std::optional<std::string> path = impl->files->fileFor(request.matches[1].str());
    std::error_code error;
    if (!path || !std::filesystem::is_regular_file(*path, error)) {
      refuse(response, 404, "not found");
      return;
    }
    const std::uint64_t size = std::filesystem::file_size(*path, error);
    // Shared because the content provider outlives this handler and std::function needs a copyable
    // capture, which an ifstream is not.
    auto file = std::make_shared<std::ifstream>(*path, std::ios::binary);
    if (error || !*file) {
      refuse(response, 404, "not found");
      return;
    }
    // The library's own range handling (0.11) does not cut a range's end to the file and then
    // breaks off the answer, so ranges are answered here and hidden from it.
    const ByteRange range = parseByteRange(request.get_header_value("Range"), size);
    const_cast<httplib::Request&>(request).ranges.clear();
    response.set_header("Accept-Ranges", "bytes");
    response.set_header("Cache-Control", "no-store");
    if (request.get_header_value("Origin") == impl->pageOrigin) {
      response.set_header("Access-Control-Allow-Origin", impl->pageOrigin);
      response.set_header("Vary", "Origin");
    }
    if (range.kind == ByteRange::kUnsatisfiable) {
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      refuse(response, 416, "");
      return;
    }
    std::uint64_t first = 0;
    std::uint64_t length = size;
    if (range.kind == ByteRange::kPart) {
      first = range.first;
      length = range.length;
      response.status = 206;
      // The end is inclusive: first 500 and length 500 of a 1000-byte file give "bytes
      // 500-999/1000".
      response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                               std::to_string(first + length - 1) + "/" +
                                               std::to_string(size));
    }
    // Bytes are read as they are sent, never the whole file at once.
    response.set_content_provider(
        static_cast<std::size_t>(length), mediaContentType(*path),
        [file, first](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
          std::vector<char> buffer(std::min(wanted, kChunk));
          // A short read at the end of the file leaves failbit set, and seekg would then fail.
          // `offset` counts from the start of the body, hence the added `first`.
          file->clear();
          file->seekg(static_cast<std::streamoff>(first + offset));
          file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
          const std::streamsize got = file->gcount();
          if (got <= 0) return false;  // the file shrank since: end the response
          return sink.write(buffer.data(), static_cast<std::size_t>(got));
        });
  });
}

MediaServer::~MediaServer() { stop(); }

bool MediaServer::start(std::string& error) {
  const int port = impl_->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    error = "cannot listen on 127.0.0.1 for media";
    return false;
  }
  // Stored before the thread starts, since the handler compares Host with it.
  impl_->port = port;
  impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
  return true;
}

std::string MediaServer::origin() const {
  return impl_->port > 0 ? "http://127.0.0.1:" + std::to_string(impl_->port) : std::string();
}

void MediaServer::stop() {
  // Makes a second call, such as the destructor's after an explicit stop(), do nothing.
  if (!impl_ || !impl_->thread.joinable()) return;
  // Must precede the join, which waits for listen_after_bind to return.
  impl_->server.stop();
  impl_->thread.join();
}

}  // namespace crovin::window
