#pragma once
#include <string>

struct UiState {
  int CurrentAttr = 7;         // attribute of the screens' fast writes
  std::string memFreeText;     // the free-memory figure last shown
  unsigned char EditExitKey = 0;  // key that ended the last EditLine
};
