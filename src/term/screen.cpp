/*
 * Keeps the console layer on the 80 x 25 cells: text goes in at the cursor in textAttr, wraps at
 * the right edge of the text window and scrolls the window at its last row. It all happens in the
 * Screen in memory; only the bell goes straight to the backend. The cursor is an absolute
 * position, so it can stand outside the window until the next WriteText brings it back.
 */
#include "term/screen.h"

#include "cp437/cp437.h"
#include "term/term.h"

namespace {

void Touch(Screen& s) { ++s.changes; }

// Copies from the top down so that each row is read before it is overwritten; a window one row
// high is just blanked.
void ScrollWindowUp(Screen& s) {
  for (int r = s.winY1; r < s.winY2; ++r)
    for (int c = s.winX1; c <= s.winX2; ++c) CellAt(s, r, c) = CellAt(s, r + 1, c);
  for (int c = s.winX1; c <= s.winX2; ++c) CellAt(s, s.winY2, c) = Cell{' ', s.textAttr};
  Touch(s);
}

void NewLine(Screen& s) {
  s.curCol = s.winX1;
  if (s.curRow >= s.winY2) ScrollWindowUp(s);
  else ++s.curRow;
}

}  // namespace

char32_t ScreenChar(const Screen& s, uint8_t b) { return s.unicode ? Cp437ToUnicode(b) : b; }

uint8_t ScreenByte(const Screen& s, const Cell& c) {
  if (!s.unicode) return static_cast<uint8_t>(c.ch);
  const int b = c.ch == kSeeThrough ? ' ' : UnicodeToCp437(c.ch);
  return static_cast<uint8_t>(b < 0 ? '?' : b);
}

void SetTextWindow(Console& term, int x1, int y1, int x2, int y2) {
  // Row 25 never belongs to the text window.
  if (x1 < 1 || y1 < 1 || x2 > kScreenCols || y2 > kScreenRows - 1 || x1 > x2 || y1 > y2) return;
  Screen& s = term.scr;
  s.winX1 = x1; s.winY1 = y1; s.winX2 = x2; s.winY2 = y2;
  s.curCol = x1; s.curRow = y1;
}

void ClearTextWindow(Console& term) {
  Screen& s = term.scr;
  for (int r = s.winY1; r <= s.winY2; ++r)
    for (int c = s.winX1; c <= s.winX2; ++c) CellAt(s, r, c) = Cell{' ', s.textAttr};
  s.curCol = s.winX1; s.curRow = s.winY1;
  Touch(s);
}

void ClearToEndOfLine(Console& term) {
  Screen& s = term.scr;
  // SetCursorPos may have left the cursor outside the window, on row 25 for example; nothing is
  // cleared then.
  if (s.curRow < s.winY1 || s.curRow > s.winY2) return;
  for (int c = s.curCol; c <= s.winX2; ++c) CellAt(s, s.curRow, c) = Cell{' ', s.textAttr};
  Touch(s);
}

void MoveCursor(Console& term, int x, int y) {
  Screen& s = term.scr;
  int col = s.winX1 + x - 1, row = s.winY1 + y - 1;
  if (x < 1 || y < 1 || col > s.winX2 || row > s.winY2) return;
  s.curCol = col; s.curRow = row;
}

void SetTextColor(Console& term, int c) {
  // The second modulo brings negative colours into range: -1 gives 15. Colour 20 gives 4 with the
  // blink bit, and one below 16 turns blinking off.
  uint8_t fg = static_cast<uint8_t>(((c % 16) + 16) % 16);
  uint8_t blink = c >= 16 ? 0x80 : 0;
  term.scr.textAttr = static_cast<uint8_t>((term.scr.textAttr & 0x70) | fg | blink);
}

void SetTextBackground(Console& term, int c) {
  uint8_t bg = static_cast<uint8_t>(((c % 8) + 8) % 8);
  term.scr.textAttr = static_cast<uint8_t>((term.scr.textAttr & 0x8F) | (bg << 4));
}

void WriteText(Console& term, std::string_view text) {
  Screen& s = term.scr;
  if (s.curCol < s.winX1 || s.curCol > s.winX2 || s.curRow < s.winY1 || s.curRow > s.winY2) {
    s.curCol = s.winX1; s.curRow = s.winY1;
  }
  for (unsigned char ch : text) {
    switch (ch) {
      case '\r': s.curCol = s.winX1; continue;
      case '\n':
        // A line feed keeps the column, so WriteLine sends a carriage return first.
        if (s.curRow >= s.winY2) ScrollWindowUp(s); else ++s.curRow;
        continue;
      case 7: if (term.con) term.con->Bell(); continue;
      case 8: if (s.curCol > s.winX1) --s.curCol; continue;
      default: break;
    }
    CellAt(s, s.curRow, s.curCol) = Cell{ScreenChar(s, ch), s.textAttr};
    // Wrapping happens at once: filling the last cell of the bottom row already scrolls the
    // window.
    if (++s.curCol > s.winX2) NewLine(s);
  }
  Touch(s);
}

void WriteLine(Console& term, std::string_view text) {
  WriteText(term, text);
  WriteText(term, "\r\n");
}

void SetCursorPos(Console& term, int row, int col) {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
  term.scr.curRow = row; term.scr.curCol = col;
}

int WhereCol(const Console& term) { return term.scr.curCol; }
int WhereRow(const Console& term) { return term.scr.curRow; }

void SetCursorVisible(Console& term, bool on) { term.scr.cursorVisible = on; }

// The view points into buf80, which must hold 80 bytes and outlive it; row must be 1 to 25.
std::string_view RowText(const Console& term, int row, char* buf80) {
  for (int c = 1; c <= kScreenCols; ++c) buf80[c - 1] = static_cast<char>(ScreenByte(term.scr, CellAt(term.scr, row, c)));
  return {buf80, 80};
}
