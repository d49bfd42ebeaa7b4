#pragma once
#include <string>

#include "report/reporter.h"

struct UiState {
  int CurrentAttr = 7;         // attribute of the screens' fast writes
  std::string memFreeText;     // the free-memory figure last shown
  unsigned char EditExitKey = 0;  // key that ended the last EditLine
  // Set when no one watches the screen (a command run from the shell): the
  // status-row messages go there, and nothing waits for a key.
  Reporter* reporter = nullptr;
  // The modern screen (--modern, screen = modern in kivol.conf): Update
  // asks whether a medium the catalog knows is to be updated.
  bool modern = false;
};
