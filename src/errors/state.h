#pragma once
#include <functional>

#include "platform/deverr.h"

struct ErrorState {
  int DosVersion = 5;
  // Answers the device-error hook; empty: every device error fails.
  std::function<DevAnswer(Kivol&, const DeviceError&)> criticalHandler;
};
