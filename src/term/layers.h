// The modern screen: the terminal's whole size in cells. The screens'
// 80 x 25 cells lie on top, placed in bands: rows 1-2 at the top, rows
// 23-25 at the bottom, both reaching across the terminal in the colours of
// their last cell; rows 3-22 centred, so windows and dialogs keep their
// shape. Beneath lie the cells (Screen::under) that the screens laid out in
// the terminal's size draw in; a see-through cell on top lets them show.
// When the terminal's size changes, the cells beneath are made anew and
// each view that draws there draws again, bottom first (RedrawHook).
#pragma once
#include <functional>
#include <string_view>

#include "term/cells.h"
#include "term/screen.h"

struct Console;

// Turns the modern screen on: cells hold characters, the terminal's size
// is taken, and keys beyond ASCII come as characters (keys.h kCharScan).
void UseModernScreen(Console& term);
inline bool ModernScreen(const Screen& s) { return s.unicode; }

// Where row, col of the 80 x 25 cells stands in the terminal's cells.
int PlacedRow(const Screen& s, int row);
int PlacedCol(const Screen& s, int row, int col);
// The first row beneath the top band and the last above the bottom one:
// where a screen laid out in the terminal's size draws.
inline int BodyTop(const Screen&) { return 3; }
inline int BodyBottom(const Screen& s) { return s.rows - 3; }

// The terminal's picture: the cells beneath with the 80 x 25 cells placed
// on top; a character two cells wide whose other half is covered shows as
// a blank.
void ComposeFrame(const Screen& s, CellGrid& frame);

// Rows y1..y2 (1-based, of the 80 x 25) let the cells beneath show.
void SeeThroughRows(Screen& s, int y1, int y2);
// The cells beneath blanked in attr, which blanks made anew take too.
void ClearUnder(Screen& s, uint8_t attr);

// UTF-8 text into the 80 x 25 cells at row, col (as FastWrite places it,
// but clipped to the row), or into the cells beneath at a terminal row and
// column; at most maxCells cells. Returns the cells written.
int PutOnScreen(Screen& s, int row, int col, int attr, std::string_view utf8, int maxCells);
int PutUnder(Screen& s, int row, int col, int attr, std::string_view utf8, int maxCells);
int PutUnder(Screen& s, int row, int col, int attr, std::u32string_view text, int maxCells);
int PutOnScreen(Screen& s, int row, int col, int attr, std::u32string_view text, int maxCells);
// Blanks cells beneath: row, columns from..to.
void BlankUnder(Screen& s, int row, int from, int to, int attr);

// A view drawn in the terminal's cells: while it lives, a change of the
// terminal's size has it draw again (after the views below it).
struct RedrawHook {
  Console& term;
  RedrawHook(Console& t, std::function<void()> draw);
  ~RedrawHook();
  RedrawHook(const RedrawHook&) = delete;
  RedrawHook& operator=(const RedrawHook&) = delete;
};

// Takes up the backend's size when it changed: the cells beneath made anew,
// every view drawn again and the terminal brought up to date. True when
// the size changed.
bool FollowTerminalSize(Console& term);
