/*
 * Starts the program: it initialises libsodium, parses the command line, then either runs one
 * short command or the service. Exit code 1 means libsodium failed and 2 a bad command line;
 * otherwise the chosen command decides.
 */
#include <sodium.h>

#include <atomic>
#include <csignal>
#include <iostream>

#include "config.h"
#include "crovin/version.h"
#include "server.h"

namespace {
// The handler does nothing but set this flag, as little else is allowed inside a signal handler;
// runService receives it to watch.
std::atomic<bool> stopRequested{false};
extern "C" void onStopSignal(int) { stopRequested = true; }
}  // namespace

int main(int argc, char** argv) {
  using namespace crovin::server;
  if (sodium_init() < 0) {
    std::cerr << "crovin-server: libsodium could not start\n";
    return 1;
  }
  const crovin::Result<Invocation> parsed =
      parseInvocation(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::cerr << "crovin-server: " << parsed.error() << "\n" << usageText();
    return 2;
  }
  const Invocation& inv = parsed.value();
  switch (inv.kind) {
    case Invocation::Kind::help:
      std::cout << usageText();
      return 0;
    case Invocation::Kind::version:
      std::cout << "crovin-server " << crovin::kVersion << "\n";
      return 0;
    case Invocation::Kind::projectAdd:
      return runProjectAdd(inv.config, inv.user, inv.arguments[0]);
    case Invocation::Kind::userConfirm:
      return runUserConfirm(inv.config, inv.arguments[0]);
    case Invocation::Kind::serve:
      break;
  }
  // Installed only on the way to serving, so the short commands above keep the default reaction to
  // Ctrl+C.
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
  return runService(inv.config, stopRequested);
}
