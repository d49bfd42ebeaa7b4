/*
 * Writes text and copies rectangles directly in the screen's cells, treated as one run of 80 x 25
 * in reading order. The writing calls end in WriteFrom, which leaves nextCell just past the last
 * character, and FastWriteNext goes on from there. Each change to the cells also raises the
 * screen's change count.
 */
#include "ui/video.h"

#include "run/kivol.h"

namespace {
constexpr int kCells = kScreenCols * kScreenRows;
Cell* Flat(Screen& s) { return &s.cells[0][0]; }

void WriteFrom(Kivol& k, int offset, int attr, std::string_view text) {
  Cell* cells = Flat(k.term.scr);
  int o = offset;
  for (unsigned char ch : text) {
    if (o < 0 || o >= kCells) break;  // nothing exists past the last cell
    cells[o].ch = ScreenChar(k.term.scr, ch);
    cells[o].width = 1;
    if (attr >= 0) cells[o].attr = static_cast<uint8_t>(attr & 0xFF);
    ++o;
  }
  // An empty text writes nothing; the continuation is then its start cell.
  k.term.scr.nextCell = o;
  if (!text.empty()) ++k.term.scr.changes;
}
}  // namespace

void VideoInit(Kivol& k) {
  k.term.scr.nextCell = 0;
}

void FastWrite(Kivol& k, int row, int col, int attr, std::string_view text) {
  if (text.size() > 255) text = text.substr(0, 255);
  // Rows and columns count from 1, so row 2, column 1 is offset 80.
  WriteFrom(k, (row - 1) * kScreenCols + (col - 1), attr, text);
}

void FastWriteNext(Kivol& k, int attr, std::string_view text) {
  if (text.size() > 255) text = text.substr(0, 255);
  WriteFrom(k, k.term.scr.nextCell, attr, text);
}

void FastWriteCentered(Kivol& k, int row, int leftCol, int rightCol, int attr, std::string_view text) {
  if (text.size() > 255) text = text.substr(0, 255);
  int n = static_cast<int>(text.size());
  // For columns 1 to 80 and 10 characters this gives 70 / 2 + 1 = 36, with 35 blanks on either
  // side; an odd blank falls on the right.
  int col = (leftCol + rightCol - 1 - n) / 2 + 1;
  FastWrite(k, row, col, attr, text);
}

void SaveScreenRect(Kivol& k, int row, int col, int rows, int cellsPerRow, uint8_t* buffer) {
  if (rows <= 0 || cellsPerRow <= 0) return;
  const Cell* cells = Flat(k.term.scr);
  int o = (row - 1) * kScreenCols + (col - 1);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cellsPerRow; ++c) {
      int at = o + c;
      // Cells off the screen are stored as blanks of attribute 7, so the buffer is filled to rows
      // * cellsPerRow * 2 bytes wherever the rectangle lies.
      if (at >= 0 && at < kCells) { *buffer++ = ScreenByte(k.term.scr, cells[at]); *buffer++ = cells[at].attr; }
      else { *buffer++ = ' '; *buffer++ = 7; }
    }
    o += kScreenCols;
  }
}

void RestoreScreenRect(Kivol& k, int row, int col, int rows, int cellsPerRow, const uint8_t* buffer) {
  if (rows <= 0 || cellsPerRow <= 0) return;
  Cell* cells = Flat(k.term.scr);
  int o = (row - 1) * kScreenCols + (col - 1);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cellsPerRow; ++c) {
      int at = o + c;
      // Both bytes are taken even for a cell off the screen, or the rest of the buffer would slip
      // out of step.
      uint8_t ch = *buffer++, attr = *buffer++;
      if (at >= 0 && at < kCells) cells[at] = Cell{ScreenChar(k.term.scr, ch), attr};
    }
    o += kScreenCols;
  }
  ++k.term.scr.changes;
}
