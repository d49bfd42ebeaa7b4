/*
 * Merges the 80 x 25 screen with a layer beneath it, as large as the terminal, into one frame: the
 * top and bottom rows keep to the edges and the rest is centred. Calls that write to either layer
 * raise s.changes. When the terminal's size changes, the layer beneath is blanked at the new size,
 * the redraw hooks run, and the result is presented.
 */
#include "term/layers.h"

#include <algorithm>

#include "cp437/cp437.h"
#include "term/term.h"

namespace {

bool BandRow(int row) { return row <= 2 || row >= 23; }

// A character two cells wide needs both of its cells: a half left alone by
// what was put over the other is a blank.
void MendHalves(CellGrid& g) {
  for (int r = 1; r <= g.rows; ++r) {
    Cell* row = g.Row(r);
    for (int c = 0; c < g.cols; ++c) {
      Cell& cell = row[c];
      // If something covers only the right half of a character in columns 10-11, column 10 still
      // has width 2 beside a width 1 and turns blank, keeping its colours.
      if (cell.width == 2 && (c + 1 >= g.cols || row[c + 1].width != 0)) cell = Cell{U' ', cell.attr, 1};
      else if (cell.width == 0 && (c == 0 || row[c - 1].width != 2)) cell = Cell{U' ', cell.attr, 1};
    }
  }
}

}  // namespace

void UseModernScreen(Console& term) {
  Screen& s = term.scr;
  // Converting a second time would cut characters that are already Unicode down to one byte.
  if (!s.unicode) {
    for (auto& row : s.cells)
      for (Cell& c : row) c.ch = Cp437ToUnicode(static_cast<uint8_t>(c.ch));
  }
  s.unicode = true;
  term.con->Modern(true);
  // No size passes as 0 columns, so the call below sets up the layer beneath even on an 80 x 25
  // terminal.
  s.cols = 0;  // taken from the backend next
  FollowTerminalSize(term);
}

// On 40 rows, row 3 lands on 10, row 22 on 29 and row 23 on 38; the rows left between show the
// layer beneath.
int PlacedRow(const Screen& s, int row) {
  if (row <= 2) return row;
  if (row >= 23) return row + s.rows - kScreenRows;
  return row + (s.rows - kScreenRows) / 2;
}

int PlacedCol(const Screen& s, int row, int col) {
  return BandRow(row) ? col : col + (s.cols - kScreenCols) / 2;
}

void ComposeFrame(const Screen& s, CellGrid& frame) {
  if (frame.cols != s.cols || frame.rows != s.rows) frame.Resize(s.cols, s.rows);
  const Cell blank{U' ', s.backdrop, 1};
  if (s.under.cols == s.cols && s.under.rows == s.rows) frame.cells = s.under.cells;
  else std::fill(frame.cells.begin(), frame.cells.end(), blank);
  for (int r = 1; r <= kScreenRows; ++r) {
    const int pr = PlacedRow(s, r);
    if (pr < 1 || pr > frame.rows) continue;
    Cell* out = frame.Row(pr);
    const int off = PlacedCol(s, r, 1) - 1;
    for (int c = 1; c <= kScreenCols; ++c) {
      const Cell& cell = s.cells[r - 1][c - 1];
      const int pc = c + off;
      if (cell.ch == kSeeThrough || pc < 1 || pc > frame.cols) continue;
      out[pc - 1] = cell;
    }
    const Cell& last = s.cells[r - 1][kScreenCols - 1];
    // The top and bottom rows run on to the right edge in the colours of their last cell.
    if (BandRow(r) && last.ch != kSeeThrough)
      for (int pc = kScreenCols + 1; pc <= frame.cols; ++pc) out[pc - 1] = Cell{U' ', last.attr, 1};
  }
  // Only after both layers are merged can a half covered by the other layer be found.
  MendHalves(frame);
}

void SeeThroughRows(Screen& s, int y1, int y2) {
  for (int r = std::max(1, y1); r <= std::min(kScreenRows, y2); ++r)
    for (Cell& c : s.cells[r - 1]) c = Cell{kSeeThrough, c.attr, 1};
  ++s.changes;
}

// The backdrop is kept as well, since a later resize fills the new layer with it.
void ClearUnder(Screen& s, uint8_t attr) {
  s.backdrop = attr;
  std::fill(s.under.cells.begin(), s.under.cells.end(), Cell{U' ', attr, 1});
  ++s.changes;
}

namespace {
template <class Text>
int PutAbove(Screen& s, int row, int col, int attr, Text text, int maxCells) {
  if (row < 1 || row > kScreenRows) return 0;
  ++s.changes;
  return PutText(s.cells[row - 1], kScreenCols, col, attr, text, maxCells);
}
template <class Text>
int PutBeneath(Screen& s, int row, int col, int attr, Text text, int maxCells) {
  if (row < 1 || row > s.under.rows) return 0;
  ++s.changes;
  return PutText(s.under.Row(row), s.under.cols, col, attr, text, maxCells);
}
}  // namespace

int PutOnScreen(Screen& s, int row, int col, int attr, std::string_view utf8, int maxCells) {
  return PutAbove(s, row, col, attr, utf8, maxCells);
}
int PutOnScreen(Screen& s, int row, int col, int attr, std::u32string_view text, int maxCells) {
  return PutAbove(s, row, col, attr, text, maxCells);
}
int PutUnder(Screen& s, int row, int col, int attr, std::string_view utf8, int maxCells) {
  return PutBeneath(s, row, col, attr, utf8, maxCells);
}
int PutUnder(Screen& s, int row, int col, int attr, std::u32string_view text, int maxCells) {
  return PutBeneath(s, row, col, attr, text, maxCells);
}

void BlankUnder(Screen& s, int row, int from, int to, int attr) {
  if (row < 1 || row > s.under.rows) return;
  BlankCells(s.under.Row(row), s.under.cols, from, to, attr);
  ++s.changes;
}

RedrawHook::RedrawHook(Console& t, std::function<void()> draw) : term(t) {
  term.redraws.push_back(std::move(draw));
}

// Removes the newest hook, whichever that is, so hooks must end in the reverse order of their
// making.
RedrawHook::~RedrawHook() { term.redraws.pop_back(); }

bool FollowTerminalSize(Console& term) {
  Screen& s = term.scr;
  if (!s.unicode) return false;
  int cols = kScreenCols, rows = kScreenRows;
  term.con->Size(cols, rows);
  // A 60 x 20 terminal is treated as 80 x 25, which keeps the centring offsets from going
  // negative.
  cols = std::max(cols, kScreenCols);
  rows = std::max(rows, kScreenRows);
  if (cols == s.cols && rows == s.rows) return false;
  s.cols = cols;
  s.rows = rows;
  s.under.Resize(cols, rows, Cell{U' ', s.backdrop, 1});
  s.cellCursorRow = s.cellCursorCol = 0;
  ++s.changes;
  // A copy: a view may end while it draws (it never does today, but the
  // list must not change under the loop).
  const auto hooks = term.redraws;
  for (const auto& draw : hooks) draw();
  PresentNow(term);
  return true;
}
