/*
 * Gets a device error answered through the caller's hook.
 */
#include "dos/deverr.h"

DevAnswer ReportDeviceError(const DeviceErrorHook& hook, const DeviceError& e) {
  // Calling an empty std::function would throw.
  return hook ? hook(e) : DevAnswer::Fail;
}
