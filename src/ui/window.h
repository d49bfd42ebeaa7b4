// Screen windows for the error handlers: a framed box over whatever screen
// is showing, and that screen given back unchanged afterwards. The other
// screens use the primitives of ui/primitives.h instead.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/screen.h"  // SetCursorVisible

struct Kivol;

// A saved screen rectangle, charged to the heap budget while it is held:
//   byte 0 width in cells, byte 1 height in rows, byte 2 column and byte 3
//   row of the top left cell (1-based), then width x height cells of two
//   bytes (character, attribute), row by row from the top.
// Empty bytes = nothing saved (the nil pointer). The block gives its bytes
// back to the budget when it is freed or goes out of scope.
struct ScreenSave {
  std::vector<uint8_t> bytes;
  Kivol* owner = nullptr;  // whose budget holds the block

  ScreenSave() = default;
  ScreenSave(ScreenSave&& o) noexcept;
  ScreenSave& operator=(ScreenSave&& o) noexcept;
  ScreenSave(const ScreenSave&) = delete;
  ScreenSave& operator=(const ScreenSave&) = delete;
  ~ScreenSave();
  explicit operator bool() const { return !bytes.empty(); }
};

// Bytes of a whole-screen save: 80 x 2 x 25 + 4.
constexpr int kWholeScreenSaveBytes = kScreenCols * 2 * kScreenRows + 4;

// Byte offset of cell (x, y) in the text screen: (y-1)*160 + (x-1)*2.
constexpr int ScreenAddress(int x, int y) { return (y - 1) * kScreenCols * 2 + (x - 1) * 2; }

// count div 2 cells between the text screen (at a byte offset) and memory.
// Cells outside the 80x25 screen are not written, and read as blanks.
void CopyFromScreen(Kivol& k, int source, uint8_t* target, uint16_t count);
void CopyToScreen(Kivol& k, const uint8_t* source, int target, uint16_t count);

// text (cut to 80 characters) from column x of row y on, in screen order,
// attribute fg + bg*16; the cursor does not move.
void WriteAt(Kivol& k, std::string_view text, int x, int y, int fg, int bg);

// The rectangle (x1,y1)-(x2,y2), inclusive; the budget must supply
// width*2*height+4 bytes or the run stops with run-time error 203.
ScreenSave SaveArea(Kivol& k, int x1, int y1, int x2, int y2);
// Puts the cells back with their top left cell at (x, y); 0 = where saved.
void RestoreArea(Kivol& k, const ScreenSave& save, int x, int y);
void FreeArea(Kivol& k, ScreenSave& save);
void RestoreAndFree(Kivol& k, ScreenSave& save, int x, int y);

void FillChars(std::string& s, char ch, int count);
// Blanks on rows y1..y2, columns x1..x2-1 (the frame covers column x2).
void FillBox(Kivol& k, int y1, int y2, int x1, int x2, int fg, int bg);
// A single-line frame with corners at (x1, y1) and (x2, y2).
void DrawFrame(Kivol& k, int y1, int y2, int x1, int x2, int fg, int bg);
// Saves the whole screen into save, then fills and frames the box.
void OpenWindow(Kivol& k, ScreenSave& save, int y1, int y2, int x1, int x2, int fg, int bg);
// Gives back the whole saved screen and frees the block.
void CloseWindow(Kivol& k, ScreenSave& save);
