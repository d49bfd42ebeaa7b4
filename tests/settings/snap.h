// A headless console that keeps a copy of the screen whenever a screen
// waits for a key, so tests can look at a dialog while it is up.
#pragma once
#include <string>
#include <vector>

#include "support/screen_test.h"

struct SnapConsole : HeadlessConsole {
  const Screen* screen = nullptr;
  std::vector<Screen> shots;
  void Poll(std::deque<uint8_t>& q, bool wait) override {
    if (wait && screen) shots.push_back(*screen);
    HeadlessConsole::Poll(q, wait);
  }
};

inline std::string Row(const Screen& s, int row, int col, int len) {
  std::string t;
  for (int c = col; c < col + len && c <= kScreenCols; ++c) t.push_back(static_cast<char>(CellAt(s, row, c).ch));
  return t;
}

struct SnapKivol {
  Kivol k;
  SnapConsole con;
  SnapKivol() {
    con.screen = &k.term.scr;
    k.term.con = &con;
  }
  ~SnapKivol() { k.term.con = &k.term.headless; }
  void Script(const Keys& keys) {
    for (uint8_t c : keys.codes) con.script.push_back(c);
  }
  const Screen& Last() const { return con.shots.back(); }
};
