// A console that keeps row 23 (the status row) of every screen shown while
// the run waited for a key: what a question or a message said.
#pragma once
#include <string>
#include <vector>

#include "term/console.h"

struct StatusRecorder : HeadlessConsole {
  std::vector<std::string> row23;
  void Present(const Screen& s) override {
    std::string t;
    for (int c = 1; c <= 80; ++c) t.push_back(static_cast<char>(CellAt(s, 23, c).ch));
    row23.push_back(t);
    HeadlessConsole::Present(s);
  }
  bool Showed(const std::string& text) const {
    for (const std::string& r : row23)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};
