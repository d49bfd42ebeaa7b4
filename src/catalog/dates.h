// Dates of catalog entries as today's conventions write them: the year in
// four digits, year-month-day.
#pragma once
#include <cstdint>
#include <string>

// A DOS date word as "YYYY-MM-DD", the word read unsigned (years 1980 to
// 2107); the parts as they are when they make no date. Empty for 0, which
// stands for no date.
std::string IsoDate(uint16_t dosDate);
// A time in seconds since 1970 UTC as "YYYY-MM-DD HH:MM" in local time.
std::string IsoDateTime(int64_t utcSeconds);
