// Cells that hold any character and its width, and UTF-8 text put into them
// by the width the terminal gives each character (double-width CJK and
// emoji take two cells; nothing is ever cut in the middle of a character).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One character cell: a character and a PC attribute byte (bits 0-3
// foreground, 4-6 background, 7 blink). A character two cells wide stands
// in its left cell (width 2); the right cell holds width 0.
struct Cell {
  char32_t ch = ' ';
  uint8_t attr = 7;
  uint8_t width = 1;
  bool operator==(const Cell&) const = default;
};

// A cell of the screens' 80 x 25 that lets the cells beneath show.
inline constexpr char32_t kSeeThrough = 0xFFFFFFFF;

// Cells of any size, row by row; positions are 1-based.
struct CellGrid {
  int cols = 0, rows = 0;
  std::vector<Cell> cells;
  void Resize(int c, int r, Cell fill = {});
  Cell* Row(int row) { return &cells[static_cast<size_t>((row - 1) * cols)]; }
  const Cell* Row(int row) const { return &cells[static_cast<size_t>((row - 1) * cols)]; }
  Cell& At(int row, int col) { return Row(row)[col - 1]; }
  const Cell& At(int row, int col) const { return Row(row)[col - 1]; }
};

// The cells a character takes on the terminal: 1 or 2; 0 for a mark that
// joins the character before it; -1 for a control or unassigned code.
int CharCells(char32_t c);
// The cells UTF-8 text takes as PutText draws it.
int TextCells(std::string_view utf8);
int TextCells(std::u32string_view text);
// The longest beginning of UTF-8 text that takes at most `cells` cells.
std::string FitCells(std::string_view utf8, int cells);

// Writes UTF-8 text into a row of rowCols cells from column col (1-based),
// at most maxCells cells and never past the row: a character that does not
// fit whole stops the text. Joining marks are left out, anything that is no
// character shows as "?". Returns the cells written.
int PutText(Cell* row, int rowCols, int col, int attr, std::string_view utf8, int maxCells);
int PutText(Cell* row, int rowCols, int col, int attr, std::u32string_view text, int maxCells);
// Blanks cells from..to (1-based, inclusive) of a row.
void BlankCells(Cell* row, int rowCols, int from, int to, int attr);
