#pragma once
#include <functional>
#include <string>

// Today's date as the system clock gives it (year in full, month 1-12, day 1-31).
struct CalendarDate {
  int year = 1980, month = 1, day = 1;
};

struct PrintState {
  bool PrintToFile = false;
  std::string PrintFileName = "KIVOL.LST";
  std::string printerDest = "lp";  // "lp" (the spooler) or a device/file path
  // Where the listing's date comes from; empty: the local date of the system clock.
  std::function<CalendarDate()> today;
};
