/*
 * Formats a DOS date word or a UTC time as text; word 0 gives an empty string, while 0 seconds is
 * an ordinary time.
 */
#include "catalog/dates.h"

#include <cstdio>
#include <ctime>

#include "catalog/tree.h"

std::string IsoDate(uint16_t word) {
  if (word == 0) return {};
  const DateParts d = SplitDate(static_cast<int16_t>(word));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string IsoDateTime(int64_t utcSeconds) {
  const std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  // No local time for this value gives an empty string.
  if (!localtime_r(&t, &tm)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min);
  return buf;
}
