/*
 * Drives the queue with a command runner that merely records, noting which calls ran and which
 * scripts were sent. A test can set a one-shot action that fires inside a running call, so calls
 * and page changes arrive mid-call without any window.
 */
#include "window/call_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace crovin::window {
namespace {

// Token and name are pasted in unescaped, so they must hold no quotes or backslashes.
std::string message(const std::string& token, int id, const std::string& name) {
  return R"({"token":")" + token + R"(","id":)" + std::to_string(id) + R"(,"name":")" + name +
         R"(","args":{}})";
}

// A queue whose commands can act while they "run", as a modal dialog's nested loop would.
struct Harness {
  std::vector<std::string> ran;
  std::vector<std::string> sent;
  std::function<void(const std::string&)> during;
  CallQueue queue{[this](const PageCall& call) {
                    ran.push_back(call.name);
                    if (during) {
                      // Taken out and reset before it runs, because the action re-enters the queue
                      // and must not fire again for the next call.
                      auto act = std::move(during);
                      during = nullptr;
                      act(call.name);
                    }
                    return CallOutcome::ok(call.name);
                  },
                  [this](const std::string& script) { sent.push_back(script); }};
};

TEST(CallQueue, EveryCallGetsExactlyOneReplyInOrder) {
  Harness h;
  h.queue.receive(message("p1", 1, "a"));
  h.queue.receive("not json");  // names no call: nothing to answer
  h.queue.receive(message("p1", 2, "b"));
  EXPECT_EQ(h.ran, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(h.sent.size(), 2u);
  EXPECT_NE(h.sent[0].find(R"(reply("p1",1,true,"a"))"), std::string::npos);
  EXPECT_NE(h.sent[1].find(R"(reply("p1",2,true,"b"))"), std::string::npos);
}

TEST(CallQueue, CallArrivingDuringARunningCallWaitsItsTurn) {
  Harness h;
  h.during = [&h](const std::string&) {
    h.queue.receive(message("p1", 2, "second"));
    EXPECT_EQ(h.ran, (std::vector<std::string>{"first"}));  // not started inside the first
  };
  h.queue.receive(message("p1", 1, "first"));
  EXPECT_EQ(h.ran, (std::vector<std::string>{"first", "second"}));
  ASSERT_EQ(h.sent.size(), 2u);
  EXPECT_NE(h.sent[0].find(",1,"), std::string::npos);
  EXPECT_NE(h.sent[1].find(",2,"), std::string::npos);
}

TEST(CallQueue, NewDocumentDropsLateRepliesAndQueuedCallsOfTheOldOne) {
  Harness h;
  h.during = [&h](const std::string&) {
    // Stamped 0 like the running call. By the time it is popped the document number is 1, so it is
    // skipped without running.
    h.queue.receive(message("old", 2, "queued-on-old-page"));
    h.queue.newDocument();
    h.queue.receive(message("new", 1, "new-page-call"));
  };
  h.queue.receive(message("old", 1, "slow"));
  EXPECT_EQ(h.ran, (std::vector<std::string>{"slow", "new-page-call"}));
  // "slow" did run, but the document changed during its run, so its outcome is discarded and one
  // reply is left.
  ASSERT_EQ(h.sent.size(), 1u);
  EXPECT_NE(h.sent[0].find(R"(reply("new",1,true,"new-page-call"))"), std::string::npos);
}

}  // namespace
}  // namespace crovin::window
