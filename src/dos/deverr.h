// The one hook through which every device error of a disk, file or printer
// operation reaches the critical-error dialogue.
#pragma once
#include <functional>
#include <string>


enum class DevAnswer { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };

// The fields of a DOS critical error, as the handler receives them.
struct DeviceError {
  bool disk = true;       // false: character device (printer) or block device fault
  bool charDevice = false;  // for a non-disk error: a character device
  int drive = 0;          // 0 = A
  int area = 3;           // disk area: 0 system, 1 FAT, 2 directory, 3 data
  bool write = false;     // the failing operation was a write
  int code = 12;          // error code 0-12 (extended code = code + 19)
  int extCode = 31;       // extended error code
  int errClass = 13;      // extended error class
  int action = 4;         // suggested action
  int locus = 0;
  std::string device = "";  // device name of a character device, e.g. "LPT1"
};

// Who answers device errors: the critical-error dialogue on the screen, the
// commands' Fail; empty, every device error fails.
using DeviceErrorHook = std::function<DevAnswer(const DeviceError&)>;

// The answer of the hook; when no handler is installed, Fail.
DevAnswer ReportDeviceError(const DeviceErrorHook& hook, const DeviceError& e);

