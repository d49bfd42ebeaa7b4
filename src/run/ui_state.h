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
  // --modern (or screen = modern in kivol.conf): the screen is laid out in
  // the terminal's whole size, with real names and characters beyond code
  // page 437; off, the 80 x 25 screen as always.
  bool modernScreen = false;
  bool modernFromCommandLine = false;  // --modern beats the configuration file
};
