/*
 * Reads the system clock as microseconds since the Unix epoch and formats such a count as UTC
 * text, splitting it into days, second of day and fraction before the days become a calendar date.
 */
#include "accounts/time_text.h"

#include <chrono>
#include <cstdio>

namespace crovin::server {

int64_t nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
// Civil date from days since 1970-01-01 (proleptic Gregorian), without the C library's
// non-reentrant or platform-specific calendar functions.
void civilFromDays(int64_t days, int& year, int& month, int& day) {
  // Moves day zero to 0000-03-01. Years then start in March, so a leap day falls at the end. Day 0
  // becomes 719468: era 4, yearOfEra 369, dayOfYear 306, monthIndex 10, hence 1970-01-01.
  days += 719468;
  // Division truncates toward zero; the offset makes negative days round down to the earlier
  // 400-year era.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  // January and February belong to the March-based year before, hence the added one.
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

std::string isoTimestamp(int64_t micros) {
  const int64_t seconds = micros / 1000000;
  const long fraction = static_cast<long>(micros % 1000000);
  const int64_t days = seconds / 86400;
  const int64_t secondOfDay = seconds % 86400;
  int year = 0, month = 0, day = 0;
  civilFromDays(days, year, month, day);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld+00:00", year, month, day,
                static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60), fraction);
  return text;
}

}  // namespace crovin::server
