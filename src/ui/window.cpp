/*
 * Draws framed windows over the cell screen and puts back what they covered. SaveArea copies a
 * rectangle into a ScreenSave as character and attribute pairs behind a four-byte header, and
 * RestoreArea reads that header to write the pairs back. The bytes are charged to the run's heap
 * budget, so each save has an owner through which GiveBack returns them. Positions in the copies
 * are byte offsets, two to a cell.
 */
#include "ui/window.h"

#include <algorithm>

#include "dos/heap.h"
#include "run/kivol.h"

namespace {
constexpr int kScreenBytes = kScreenCols * kScreenRows * 2;

// Clearing the bytes and the owner makes a second call harmless, as when FreeArea is followed by
// the destructor. The owner is used here, so the Kivol must outlive its saves.
void GiveBack(ScreenSave& s) {
  if (s.owner && !s.bytes.empty()) HeapGive(s.owner->heap, static_cast<int64_t>(s.bytes.size()));
  s.bytes.clear();
  s.bytes.shrink_to_fit();
  s.owner = nullptr;
}
}  // namespace

ScreenSave::ScreenSave(ScreenSave&& o) noexcept : bytes(std::move(o.bytes)), owner(o.owner) {
  o.bytes.clear();
  // Without an owner the emptied source returns nothing, so the charge is given back once, by the
  // new holder.
  o.owner = nullptr;
}

ScreenSave& ScreenSave::operator=(ScreenSave&& o) noexcept {
  if (this != &o) {
    // The area held until now is returned first, or its charge would stay on the budget.
    GiveBack(*this);
    bytes = std::move(o.bytes);
    owner = o.owner;
    o.bytes.clear();
    o.owner = nullptr;
  }
  return *this;
}

ScreenSave::~ScreenSave() { GiveBack(*this); }

// The cell screen needs no retrace waits: every copy is a plain cell copy.
void CopyFromScreen(Kivol& k, int source, uint8_t* target, uint16_t count) {
  const Cell* cells = &k.term.scr.cells[0][0];
  // The count is in bytes and two make a cell, so an odd last byte is left out.
  for (int i = 0; i < count / 2; ++i) {
    int at = source + 2 * i;
    if (at >= 0 && at + 1 < kScreenBytes) {
      const Cell& c = cells[at / 2];
      target[2 * i] = ScreenByte(k.term.scr, c);
      target[2 * i + 1] = c.attr;
    } else {
      // Cells off the screen read as blanks of attribute 7, which keeps the target fully written.
      target[2 * i] = ' ';
      target[2 * i + 1] = 7;
    }
  }
}

void CopyToScreen(Kivol& k, const uint8_t* source, int target, uint16_t count) {
  Cell* cells = &k.term.scr.cells[0][0];
  for (int i = 0; i < count / 2; ++i) {
    int at = target + 2 * i;
    if (at < 0 || at + 1 >= kScreenBytes) continue;
    cells[at / 2] = Cell{ScreenChar(k.term.scr, source[2 * i]), source[2 * i + 1]};
  }
  if (count >= 2) ++k.term.scr.changes;
}

void WriteAt(Kivol& k, std::string_view text, int x, int y, int fg, int bg) {
  // The cut to 80 characters is what keeps the writes inside buf, at two bytes each.
  if (text.size() > 80) text = text.substr(0, 80);
  uint8_t buf[160];
  const uint8_t attr = static_cast<uint8_t>((fg + bg * 16) & 0xFF);
  for (size_t i = 0; i < text.size(); ++i) {
    buf[2 * i] = static_cast<uint8_t>(text[i]);
    buf[2 * i + 1] = attr;
  }
  CopyToScreen(k, buf, ScreenAddress(x, y), static_cast<uint16_t>(2 * text.size()));
}

ScreenSave SaveArea(Kivol& k, int x1, int y1, int x2, int y2) {
  // Width and height are kept to one byte because the header stores them so. A full screen needs
  // 80 * 2 * 25 + 4 = 4004 bytes.
  const int width = std::max(0, x2 - x1 + 1) & 0xFF;
  const int height = std::max(0, y2 - y1 + 1) & 0xFF;
  const int size = width * 2 * height + 4;
  // The amount taken equals the length of bytes, which is what GiveBack later returns.
  HeapTake(k.heap, size);  // run-time error 203 when the budget cannot supply it
  ScreenSave s;
  s.owner = &k;
  s.bytes.assign(size, 0);
  s.bytes[0] = static_cast<uint8_t>(width);
  s.bytes[1] = static_cast<uint8_t>(height);
  s.bytes[2] = static_cast<uint8_t>(x1);
  s.bytes[3] = static_cast<uint8_t>(y1);
  for (int i = 0; i < height; ++i)
    CopyFromScreen(k, ScreenAddress(x1, y1 + i), &s.bytes[4 + width * 2 * i],
                   static_cast<uint16_t>(width * 2));
  return s;
}

void RestoreArea(Kivol& k, const ScreenSave& save, int x, int y) {
  if (save.bytes.size() < 4) return;
  const int width = save.bytes[0], height = save.bytes[1];
  // A zero coordinate stands for the corner the area was saved from.
  if (x == 0) x = save.bytes[2];
  if (y == 0) y = save.bytes[3];
  for (int i = 0; i < height; ++i)
    CopyToScreen(k, &save.bytes[4 + width * 2 * i], ScreenAddress(x, y + i),
                 static_cast<uint16_t>(width * 2));
}

void FreeArea(Kivol& k, ScreenSave& save) {
  if (!save.owner) save.owner = &k;
  GiveBack(save);
}

void RestoreAndFree(Kivol& k, ScreenSave& save, int x, int y) {
  RestoreArea(k, save, x, y);
  FreeArea(k, save);
}

void FillChars(std::string& s, char ch, int count) { s.assign(static_cast<size_t>(std::max(0, count)), ch); }

void FillBox(Kivol& k, int y1, int y2, int x1, int x2, int fg, int bg) {
  std::string blanks;
  // The blanks stop one column short of x2: from 10 to 20 they cover 10 to 19, and DrawFrame's
  // right edge covers column 20.
  FillChars(blanks, ' ', x2 - x1);
  for (int row = y1; row <= y2; ++row) WriteAt(k, blanks, x1, row, fg, bg);
}

void DrawFrame(Kivol& k, int y1, int y2, int x1, int x2, int fg, int bg) {
  std::string line;
  // The line fills the space between the corners: for columns 10 to 20 it is 9 characters, at 11
  // to 19.
  FillChars(line, '\xC4', std::max(1, x2 - x1 - 1));
  WriteAt(k, "\xDA", x1, y1, fg, bg);
  WriteAt(k, line, x1 + 1, y1, fg, bg);
  WriteAt(k, "\xBF", x2, y1, fg, bg);
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    WriteAt(k, "\xB3", x1, row, fg, bg);
    WriteAt(k, "\xB3", x2, row, fg, bg);
  }
  WriteAt(k, "\xC0", x1, y2, fg, bg);
  WriteAt(k, line, x1 + 1, y2, fg, bg);
  WriteAt(k, "\xD9", x2, y2, fg, bg);
}

void OpenWindow(Kivol& k, ScreenSave& save, int y1, int y2, int x1, int x2, int fg, int bg) {
  // The whole screen is saved, not just the box, so CloseWindow also undoes whatever was written
  // outside the window meanwhile.
  save = SaveArea(k, 1, 1, kScreenCols, kScreenRows);
  FillBox(k, y1, y2, x1, x2, fg, bg);
  DrawFrame(k, y1, y2, x1, x2, fg, bg);
}

void CloseWindow(Kivol& k, ScreenSave& save) { RestoreAndFree(k, save, 0, 0); }
