#pragma once
#include <functional>
#include <string>

#include "dos/deverr.h"

struct Kivol;

using CriticalHandlerFn = std::function<DevAnswer(Kivol&, const DeviceError&)>;

struct ErrorState {
  // The major DOS version the system presents (5); below 3 there is no
  // extended error information.
  int DosVersion = 5;
  // Answers the device-error hook; empty: every device error fails.
  CriticalHandlerFn criticalHandler;
  // The handler that was in place before InitErrorHandling, put back at the
  // end of the run.
  CriticalHandlerFn PreviousCriticalHandler;
  // The signal (SIGTERM, SIGHUP, SIGINT) that ended the run, 0 if none.
  int EndSignal = 0;
  // What the end of the run has to tell on stderr once the terminal is back
  // (where the unsaved catalog went).
  std::string RecoveryNote;
  // Row of the description and of the "Run time error " line in the report.
  int DescriptionRow = 16, NumberRow = 21;
};
