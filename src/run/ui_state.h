#pragma once
#include <string>
#include <string_view>

// Where the messages of the status rows go when no one watches the screen
// (a command run from the shell): they are handed over, and nothing waits
// for a key.
struct Reporter {
  virtual ~Reporter() = default;
  virtual void Message(std::string_view text) = 0;
};

struct UiState {
  int CurrentAttr = 7;         // attribute of the screens' fast writes
  std::string memFreeText;     // the free-memory figure last shown
  unsigned char EditExitKey = 0;  // key that ended the last EditLine
  Reporter* reporter = nullptr;   // set: messages go there, not to the screen
};
