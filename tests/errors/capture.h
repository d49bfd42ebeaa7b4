// A headless console that keeps the screen as it was last shown, i.e. while
// the box waited for its key.
#pragma once
#include <string>

#include "run/kivol.h"

struct CapturingConsole : HeadlessConsole {
  Screen shown;
  bool any = false;
  void Present(const Screen& s) override {
    HeadlessConsole::Present(s);
    shown = s;
    any = true;
  }
};

inline std::string ShownText(const Screen& s, int row, int col, int len) {
  std::string out;
  for (int c = col; c < col + len && c <= kScreenCols; ++c) out.push_back(static_cast<char>(CellAt(s, row, c).ch));
  return out;
}

// The text of a shown row between the frame columns 16..64, trimmed.
inline std::string ShownBoxRow(const Screen& s, int row) {
  std::string t = ShownText(s, row, 16, 49);
  size_t a = t.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

inline bool SameCells(const Screen& a, const Screen& b) {
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c)
      if (!(CellAt(a, r, c) == CellAt(b, r, c))) return false;
  return true;
}
