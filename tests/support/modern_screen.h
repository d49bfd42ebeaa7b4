// Helpers for tests of the modern screen: what the terminal would show.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "cp437/cp437.h"
#include "run/kivol.h"
#include "term/layers.h"

// The modern screen on a headless terminal of cols x rows.
inline void ModernHeadless(Kivol& k, int cols, int rows) {
  k.term.headless.cols = cols;
  k.term.headless.rows = rows;
  UseModernScreen(k.term);
}

// A row of a picture as UTF-8, each character once (the right half of a
// double-width one adds nothing), from column col, len cells.
inline std::string GridText(const CellGrid& f, int row, int col = 1, int len = -1) {
  if (len < 0) len = f.cols - col + 1;
  std::string s;
  for (int c = col; c < col + len && c <= f.cols; ++c) {
    const Cell& cell = f.At(row, c);
    if (cell.width == 0) continue;
    AppendUtf8(s, cell.ch);
  }
  return s;
}
inline std::string GridRowTrim(const CellGrid& f, int row) {
  std::string s = GridText(f, row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}
// The same of what the terminal shows now.
inline std::string FrameText(const Kivol& k, int row, int col = 1, int len = -1) {
  CellGrid f;
  ComposeFrame(k.term.scr, f);
  return GridText(f, row, col, len);
}
inline std::string FrameRowTrim(const Kivol& k, int row) {
  std::string s = FrameText(k, row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}
inline int FrameAttr(const Kivol& k, int row, int col) {
  CellGrid f;
  ComposeFrame(k.term.scr, f);
  return f.At(row, col).attr;
}
// The row of the picture that holds text, 0 when none does.
inline int FrameRowWith(const Kivol& k, const std::string& text) {
  for (int r = 1; r <= k.term.scr.rows; ++r)
    if (FrameText(k, r).find(text) != std::string::npos) return r;
  return 0;
}

// A headless terminal that keeps the picture each time a screen waits for
// a key (what the user sees then).
struct Snapshots : HeadlessConsole {
  const Screen* screen = nullptr;
  std::vector<CellGrid> shots;
  // Called at each wait, after its picture is kept: where a test resizes
  // the terminal (the screen follows before it takes the key).
  std::function<void(size_t wait)> onWait;
  void Poll(std::deque<uint8_t>& q, bool wait) override {
    if (wait && screen) {
      CellGrid f;
      ComposeFrame(*screen, f);
      shots.push_back(std::move(f));
      if (onWait) onWait(shots.size() - 1);
    }
    HeadlessConsole::Poll(q, wait);
  }
  const CellGrid& Last() const { return shots.back(); }
  void Script(const Keys& keys) {
    for (uint8_t c : keys.codes) script.push_back(c);
  }
  // Installed as k's terminal, cols x rows, on the modern screen.
  void Install(Kivol& k, int c, int r) {
    cols = c;
    rows = r;
    screen = &k.term.scr;
    k.term.con = this;
    UseModernScreen(k.term);
  }
};
