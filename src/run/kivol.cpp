#include "run/kivol.h"

Kivol::Kivol() {
  // Device errors of the DOS services reach whichever handler the run has
  // in place when they happen: the critical-error box, a command's Fail.
  dos.deviceError = [this](const DeviceError& e) {
    return err.criticalHandler ? err.criticalHandler(*this, e) : DevAnswer::Fail;
  };
}

Kivol::~Kivol() {
  if (cat.Root) FreeSubtree(heap, cat.Root);
}
