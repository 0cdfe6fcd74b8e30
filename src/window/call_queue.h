#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "window/bridge.h"

namespace crovin::window {

// Runs the page's calls strictly one after another on the main thread and sends each its one
// reply. A modal dialog spins a nested main loop, so a call can arrive while another is still
// running: it waits its turn. Each call is stamped with the document it came from; calls and
// replies of a document that has since been replaced are dropped, so a late reply never settles
// a call of a later page load.
class CallQueue {
 public:
  using Run = std::function<CallOutcome(const PageCall& call)>;
  using Send = std::function<void(const std::string& script)>;

  CallQueue(Run run, Send send) : run_(std::move(run)), send_(std::move(send)) {}

  // A new document has been committed in the view.
  void newDocument() { ++document_; }

  // A message posted by the page.
  void receive(const std::string& message);

 private:
  Run run_;
  Send send_;
  std::uint64_t document_ = 0;
  bool running_ = false;
  std::deque<std::pair<std::uint64_t, PageCall>> queue_;
};

}  // namespace crovin::window
