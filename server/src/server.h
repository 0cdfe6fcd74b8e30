#pragma once
#include <atomic>
#include <functional>

#include "config.h"

namespace crovin::server {

// Opens the data folder and runs the HTTP service until `stopRequested` becomes true.
// Prints one line with the address once it listens. Returns the process exit code.
int runService(const ServerConfig& config, std::atomic<bool>& stopRequested);

// `project add` and `user confirm` from the terminal. Returns the process exit code.
int runProjectAdd(const ServerConfig& config, const std::string& email, const std::string& name);
int runUserConfirm(const ServerConfig& config, const std::string& email);

}  // namespace crovin::server
