// Helpers for tests that assert on the cell screen.
#pragma once
#include <string>

#include "run/kivol.h"

// The characters of row, columns from..from+len-1 (bytes as stored).
inline std::string ScrText(const Kivol& k, int row, int col = 1, int len = -1) {
  if (len < 0) len = kScreenCols - col + 1;
  std::string s;
  for (int c = col; c < col + len && c <= kScreenCols; ++c) s.push_back(static_cast<char>(CellAt(k.term.scr, row, c).ch));
  return s;
}
inline int ScrAttr(const Kivol& k, int row, int col) { return CellAt(k.term.scr, row, col).attr; }
// The row with trailing blanks dropped.
inline std::string ScrRowTrim(const Kivol& k, int row) {
  std::string s = ScrText(k, row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}
