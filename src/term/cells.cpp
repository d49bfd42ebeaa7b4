/*
 * Measures text in terminal columns and writes it into rows of cells. Measuring, cutting and
 * drawing all take their widths from Shown, so text cut by FitCells takes up the columns TextCells
 * counts for it. Columns are numbered from 1, while the cell arrays start at 0.
 */
#include "term/cells.h"

#include <locale.h>
#include <algorithm>
#include <wchar.h>

#include "cp437/cp437.h"

namespace {

// The widths the terminal's own C library gives, whatever locale the run
// has: the terminal draws UTF-8 text by them.
locale_t Utf8Locale() {
  // Built on the first call and kept for the whole run, so it is never freed; the names are tried
  // in order.
  static const locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    return static_cast<locale_t>(nullptr);
  }();
  return loc;
}

// What a character is drawn as: itself, "?" for what is no character.
char32_t Shown(char32_t c, int& cells) {
  cells = CharCells(c);
  if (cells < 0) {
    cells = 1;
    return U'?';
  }
  return c;
}

// Returns the columns advanced, counting those clipped left of column 1. A wide character fills
// its cell and a following one of width 0; if only its first half would fit, writing stops before
// it. With 80 columns, a wide character at column 80 is not drawn.
template <class Next>
int PutChars(Cell* row, int rowCols, int col, int attr, int maxCells, Next next) {
  const int end = std::min(rowCols, col - 1 + maxCells);  // the last column that may be written
  int at = col;
  char32_t c;
  while (at <= end && next(c)) {
    int w;
    c = Shown(c, w);
    // Zero-width characters get no cell and are dropped.
    if (w == 0) continue;
    if (at + w - 1 > end) break;
    if (at < 1) { at += w; continue; }
    row[at - 1] = Cell{c, static_cast<uint8_t>(attr), static_cast<uint8_t>(w)};
    if (w == 2) row[at] = Cell{U' ', static_cast<uint8_t>(attr), 0};
    at += w;
  }
  return at - col;
}

}  // namespace

void CellGrid::Resize(int c, int r, Cell fill) {
  cols = c < 0 ? 0 : c;
  rows = r < 0 ? 0 : r;
  cells.assign(static_cast<size_t>(cols) * static_cast<size_t>(rows), fill);
}

int CharCells(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return -1;
  if (c < 0x7F) return 1;
  const locale_t loc = Utf8Locale();
  if (!loc) return 1;
  // wcwidth follows the calling thread's locale, so that is switched for this one call and then
  // put back.
  const locale_t old = uselocale(loc);
  const int w = wcwidth(static_cast<wchar_t>(c));
  uselocale(old);
  // A -1 passes through, and Shown turns it into "?".
  return w > 2 ? 2 : w;
}

int TextCells(std::string_view utf8) {
  int n = 0;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = U'?';
    const size_t len = NextUtf8(utf8, i, c);
    // A malformed byte is stepped over singly, so the loop always moves on.
    i += len ? len : 1;
    if (!len) c = U'?';
    int w;
    Shown(c, w);
    n += w;
  }
  return n;
}

int TextCells(std::u32string_view text) {
  int n = 0;
  for (char32_t c : text) {
    int w;
    Shown(c, w);
    n += w;
  }
  return n;
}

std::string FitCells(std::string_view utf8, int cells) {
  int n = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = U'?';
    const size_t len = NextUtf8(utf8, i, c);
    if (!len) c = U'?';
    int w;
    Shown(c, w);
    // Zero-width characters after a full last column still pass, so a combining mark stays with
    // its letter.
    if (n + w > cells) break;
    n += w;
    i += len ? len : 1;
  }
  return std::string(utf8.substr(0, i));
}

int PutText(Cell* row, int rowCols, int col, int attr, std::string_view utf8, int maxCells) {
  size_t i = 0;
  return PutChars(row, rowCols, col, attr, maxCells, [&](char32_t& c) {
    if (i >= utf8.size()) return false;
    const size_t len = NextUtf8(utf8, i, c);
    if (!len) c = 0xFFFFFFFE;  // no character: shown as "?"
    i += len ? len : 1;
    return true;
  });
}

int PutText(Cell* row, int rowCols, int col, int attr, std::u32string_view text, int maxCells) {
  size_t i = 0;
  return PutChars(row, rowCols, col, attr, maxCells, [&](char32_t& c) {
    if (i >= text.size()) return false;
    c = text[i++];
    return true;
  });
}

void BlankCells(Cell* row, int rowCols, int from, int to, int attr) {
  if (from < 1) from = 1;
  if (to > rowCols) to = rowCols;
  for (int c = from; c <= to; ++c) row[c - 1] = Cell{U' ', static_cast<uint8_t>(attr), 1};
}
