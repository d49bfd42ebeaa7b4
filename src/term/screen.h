// The 80x25 text screen: the system's video memory and the console layer on it.
#pragma once
#include <cstdint>
#include <string_view>

#include "term/cells.h"

struct Console;

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

struct Screen {
  // The screens' 80 x 25 cells. On the classic screen a cell's character is
  // a code page 437 byte; on the modern one (unicode) it is the byte's
  // glyph, or any character a screen writes as text.
  Cell cells[kScreenRows][kScreenCols];  // [row-1][col-1]
  // Console layer: text window (1-based, inclusive; never reaches row 25).
  int winX1 = 1, winY1 = 1, winX2 = 80, winY2 = 24;
  int curCol = 1, curRow = 1;            // cursor, absolute screen position
  uint8_t textAttr = 7;                  // colours of console output and clears
  bool cursorVisible = true;
  int nextCell = 0;                      // continuation offset of FastWriteNext
  uint64_t changes = 0;                  // bumped by every write (render hint)

  // The modern screen (layers.h): the terminal's whole size, the 80 x 25
  // cells placed in it, and the cells beneath them that the screens laid
  // out in the terminal's size draw in.
  bool unicode = false;
  int cols = kScreenCols, rows = kScreenRows;  // the terminal's cells
  CellGrid under;                        // cols x rows; see-through cells above show these
  uint8_t backdrop = 7;                  // attribute of the blank cells beneath
  // Where the cursor stands when a field beneath has it: a cell of the
  // terminal (1-based); 0 when the cursor is at curRow/curCol.
  int cellCursorRow = 0, cellCursorCol = 0;
};

inline Cell& CellAt(Screen& s, int row, int col) { return s.cells[row - 1][col - 1]; }
inline const Cell& CellAt(const Screen& s, int row, int col) { return s.cells[row - 1][col - 1]; }

// The character a byte of code page 437 is in a cell of s, and back (the
// classic screen keeps the byte; "?" for a character the code page lacks).
char32_t ScreenChar(const Screen& s, uint8_t b);
uint8_t ScreenByte(const Screen& s, const Cell& c);

// Console layer (positions are relative to the text window where the Parts say so).
void SetTextWindow(Console& term, int x1, int y1, int x2, int y2);
void ClearTextWindow(Console& term);
void ClearToEndOfLine(Console& term);
void MoveCursor(Console& term, int x, int y);     // relative to the text window
void SetTextColor(Console& term, int c);          // c mod 16, blink for 16 and more
void SetTextBackground(Console& term, int c);     // c mod 8
void WriteText(Console& term, std::string_view text);  // sequential output at the cursor
void WriteLine(Console& term, std::string_view text = {});  // text, then CR LF
void SetCursorPos(Console& term, int row, int col);  // absolute
int WhereCol(const Console& term);                   // absolute, 1-based
int WhereRow(const Console& term);
void SetCursorVisible(Console& term, bool on);

// Test helpers: the characters of a row (cols from..to), as bytes.
std::string_view RowText(const Console& term, int row, char* buf80);
