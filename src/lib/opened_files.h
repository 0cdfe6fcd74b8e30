#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace crovin {

// Files the user asked the app to open from outside the page (the command line, a file dropped
// on the window), waiting for the page to take them. The page takes them when it starts and
// whenever the `files-opened` event says more have come, so none is lost to a page still loading.
class OpenedFiles {
 public:
  void add(std::string path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.push_back(std::move(path));
  }

  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> taken;
    taken.swap(paths_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

}  // namespace crovin
