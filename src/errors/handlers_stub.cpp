// Placeholder until error handling lands.
#include "errors/handlers.h"
#include "shell/kivol.h"
#include "ui/primitives.h"
void InitErrorHandling(Kivol& k) { CursorOff(k); }
int ErrorExitHandler(Kivol& k, int exitCode, bool) {
  CursorOn(k);
  return exitCode;
}
