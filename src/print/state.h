#pragma once
#include <string>

struct PrintState {
  bool PrintToFile = false;
  std::string PrintFileName = "KIVOL.LST";
  std::string printerDest = "lp";  // "lp" (the spooler) or a device/file path
};
