/*
 * Turns the system clock into microseconds since the Unix epoch, and such a count into UTC text
 * with six fraction digits.
 */
#include "time_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace crovin::server {

int64_t nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Splits the count into whole seconds and a zero-padded remainder: 1500000 gives
// 1970-01-01T00:00:01.500000+00:00.
std::string isoTimestamp(int64_t micros) {
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  const long fraction = static_cast<long>(micros % 1000000);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld+00:00", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
  return text;
}

}  // namespace crovin::server
