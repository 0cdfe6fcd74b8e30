/*
 * Parses each posted message and, unless a drain is already running further up the stack, works
 * the queue empty before returning.
 */
#include "window/call_queue.h"

namespace crovin::window {

void CallQueue::receive(const std::string& message) {
  std::optional<PageCall> call = parsePageCall(message);
  if (!call) return;
  queue_.push_back({document_, std::move(*call)});
  if (running_) return;
  running_ = true;
  while (!queue_.empty()) {
    auto [document, next] = std::move(queue_.front());
    queue_.pop_front();
    if (document != document_) continue;  // its page is gone: nobody waits for the answer
    CallOutcome outcome = run_(next);
    // Checked again because run_ may have let a new document in.
    if (document == document_) send_(replyScript(next, outcome));
  }
  running_ = false;
}

}  // namespace crovin::window
