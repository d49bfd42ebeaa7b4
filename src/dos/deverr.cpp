#include "dos/deverr.h"

#include "run/kivol.h"

DevAnswer ReportDeviceError(Kivol& k, const DeviceError& e) {
  if (!k.err.criticalHandler) return DevAnswer::Fail;
  return k.err.criticalHandler(k, e);
}
