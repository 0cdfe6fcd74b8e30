#pragma once
#include <cstdint>
#include <string>

namespace crovin::server {

// Microseconds since the Unix epoch, from the system clock.
int64_t nowMicros();

// "2026-01-02T03:04:05.123456+00:00", the form the hosted database answers with.
std::string isoTimestamp(int64_t micros);

}  // namespace crovin::server
