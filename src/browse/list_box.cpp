#include "browse/list_box.h"

#include <string>

#include "browse/info.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {

constexpr int kPageSize = 12;
constexpr int kNoKey = -1;  // a movement was made: go on reading keys

// First position of the page that shows position p (division truncating
// toward zero, so position 0 belongs to the first page and -12 to none).
int PageOf(int p) { return ((p - 1) / kPageSize) * kPageSize + 1; }

bool DeletedAt(const EntryList& list, int p) {
  return p >= 1 && p <= list.Count() && IsMarkedDeleted(*list.At(p));
}

const std::string kTopEdge = "\xDA" + std::string(21, '\xC4') + "\xBF";
const std::string kFrameRow = "\xB3" + std::string(21, ' ') + "\xB3";
const std::string kBottomEdge = "\xC0" + std::string(21, '\xC4') + "\xD9";

}  // namespace

void DrawEntryLine(Kivol& k, const EntryList& list, int a, int b, int i) {
  if (i < 1 || i > list.Count()) return;
  std::string_view name = list.At(i)->Name.sv();
  std::string text = PadLeft(std::to_string(i), 5) + ". " +
                     PadRight(name.size() > 12 ? "SPECIAL ->" : name, 12) + "   ";
  text.resize(20);
  FastWrite(k, b + 2 + (i - 1) % kPageSize, a + 1, k.ui.CurrentAttr, text);
}

void DrawEntryPage(Kivol& k, const EntryList& list, int a, int b, int f) {
  k.ui.CurrentAttr = ScreenAttr(k);
  // The trailing blanks cover the digits of a longer count shown before
  // (a nested level's, or the level below's), up to ten digits.
  std::string count = "     Entries: " + std::to_string(list.Count()) + "    ";
  FastWrite(k, 1, 1, k.ui.CurrentAttr, PadRight(count, 28));
  ShowMemFree(k);
  k.ui.CurrentAttr = WindowAttr(k);
  FastWrite(k, b + 1, a, k.ui.CurrentAttr, kTopEdge);
  for (int r = 0; r < kPageSize; ++r) {
    FastWrite(k, b + 2 + r, a, k.ui.CurrentAttr, kFrameRow);
    if (f + r <= list.Count()) DrawEntryLine(k, list, a, b, f + r);
    // Typed-ahead movement keys: the page finally wanted is drawn next.
    if (KeyPressed(k.term)) break;
  }
  FastWrite(k, b + 14, a, k.ui.CurrentAttr, kBottomEdge);
}

void PlaceCursor(Kivol& k, int a, int b, const EntryList& list, int& p) {
  const int n = list.Count();
  if (p < 1) p = 1;
  if (p > n) p = n;
  while (p < n && DeletedAt(list, p)) ++p;
  while (p > 0 && DeletedAt(list, p)) --p;
  if (PageOf(p) != PageOf(k.view.LastHighlighted)) DrawEntryPage(k, list, a, b, PageOf(p));
  if (k.view.InfoShown) FillInfoBox(k, list, p);
  k.ui.CurrentAttr = SelectAttr(k);
  DrawEntryLine(k, list, a, b, p);
  k.view.LastHighlighted = p;
}

uint8_t SelectEntry(Kivol& k, const EntryList& list, int a, int b, InitialMove move, int& p) {
  if (p < 0) {
    k.view.LastHighlighted = -12;
    p = -p;
  }
  int key;
  do {
    PlaceCursor(k, a, b, list, p);
    int scan = 0;
    if (move == InitialMove::Up) {
      scan = Key::Up;
    } else if (move == InitialMove::Down) {
      scan = Key::Down;
    } else {
      key = ReadKey(k.term);
      if (key == 0 && KeyPressed(k.term)) scan = ReadKey(k.term);
    }
    if (scan != 0) {
      key = kNoKey;
      switch (scan) {
        case Key::Home: p = 1; break;
        case Key::Up:
          --p;
          while (p > 1 && DeletedAt(list, p)) --p;
          break;
        case Key::PgUp:
          p -= kPageSize;
          while (p > 1 && DeletedAt(list, p)) --p;
          break;
        case Key::End: p = list.Count(); break;
        case Key::Down: ++p; break;
        case Key::PgDn: p += kPageSize; break;
        default: key = static_cast<uint8_t>(scan + 128); break;
      }
      // An initial move is one step; the caller places the cursor next.
      if (move != InitialMove::None) key = 0;
    }
    k.ui.CurrentAttr = WindowAttr(k);
    DrawEntryLine(k, list, a, b, k.view.LastHighlighted);
  } while (key == kNoKey);
  return UpKey(static_cast<uint8_t>(key));
}
