/*
 * Lets the user pick which fields of the listing are printed and edits their columns and widths
 * directly in k.set.def.PrintItems, so Esc ends the dialog but undoes nothing. Items are numbered
 * from 1 and item n is drawn on row n + 9. Items 1 to 6 have a start column and a width; item 7,
 * the page length, has only the number kept in Width. After an edit the overlap check and the
 * print-order line are worked out afresh from the items.
 */
#include "settings/printsettings.h"

#include <string>

#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/editline.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {
const std::string kV = "\xB3";
std::string H(int n) { return std::string(static_cast<size_t>(n), '\xC4'); }
std::string B(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Indexed by item number, so the empty entry 0 only fills the place before item 1; kLetters has no
// such entry and is read at n - 1.
const char* const kLabels[8] = {"", " Filename", " Size", " Date", " Comments", " Volume", " Path", " Lines/Page"};
const char kLetters[] = "FSDCVP";

PrintItem& Item(Kivol& k, int n) { return k.set.def.PrintItems[n]; }
bool IsSelected(const Kivol& k, int n) { return k.set.def.PrintItems[n].Selected == '*'; }

void WriteHelpLines(Kivol& k) {
  WriteMenuLine(k, 1, 23, "<ENTER> selects item    <*> indicates item selected for printing");
  WriteMenuLine(k, 1, 24, "  <C>lear item         UP/DN arrow moves bar                       <ESC> to end");
}
void BlankMenuLines(Kivol& k) {
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 1, 24, "");
}
}  // namespace

// A sign may stand before the digits, but a trailing blank or other character makes the whole text
// 0.
int ConvertNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  if (i >= text.size()) return 0;
  long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
    // Tested after each digit, so v cannot overflow however long the text is: "40000" gives 0 at
    // its last digit.
    if (v > 32767) return 0;
  }
  return static_cast<int>(neg ? -v : v);
}

// The padded label goes first because it also wipes the old mark and numbers; a cleared item
// therefore shows its label alone.
void DrawPrintItem(Kivol& k, int n) {
  const int row = n + 9, a = k.ui.CurrentAttr;
  FastWrite(k, row, 47, a, PadRight(kLabels[n], 29));
  if (!IsSelected(k, n)) return;
  FastWrite(k, row, 47, a, "*");
  if (n <= 6) FastWrite(k, row, 62, a, std::to_string(Item(k, n).StartCol));
  FastWrite(k, row, 71, a, std::to_string(Item(k, n).Width));
}

void ShowPrintOrder(Kivol& k) {
  // Holds item numbers, sorted below by start column while the items themselves stay in place.
  // Entry 0 is never compared or shown.
  int order[7] = {0, 1, 2, 3, 4, 5, 6};
  for (int p = 1; p <= 5; ++p)
    for (int q = p + 1; q <= 6; ++q)
      if (Item(k, order[p]).StartCol > Item(k, order[q]).StartCol) std::swap(order[p], order[q]);
  std::string text;
  for (int p = 1; p <= 6; ++p)
    if (IsSelected(k, order[p])) { text.push_back(kLetters[order[p] - 1]); text.push_back(' '); }
  SetTextColor(k.term, 12);
  SetTextBackground(k.term, Color(k, WindowBackground));
  MoveCursor(k.term, 62, 6);
  // Six selected items make 12 characters, the full field; padding removes letters left from a
  // longer order.
  WriteText(k.term, PadRight(text, 12));
}

void DrawPrintSettings(Kivol& k) {
  const int a = WindowAttr(k);
  FastWrite(k, 4, 46, a, "\xDA" + H(7) + " Print Settings " + H(6) + "\xBF");
  FastWrite(k, 5, 46, a, kV + B(29) + kV);
  FastWrite(k, 6, 46, a, kV + PadRight("  Print Order:", 29) + kV);
  FastWrite(k, 7, 46, a, kV + B(29) + kV);
  FastWrite(k, 8, 46, a, kV + " Option     Start-Col  Width " + kV);
  FastWrite(k, 9, 46, a, "\xC3" + H(29) + "\xB4");
  for (int r = 10; r <= 17; ++r) FastWrite(k, r, 46, a, kV + B(29) + kV);
  FastWrite(k, 18, 46, a, "\xC0" + H(29) + "\xD9");
  for (int n = 1; n <= 7; ++n) {
    k.ui.CurrentAttr = WindowAttr(k);
    DrawPrintItem(k, n);
  }
  ShowPrintOrder(k);
}

void CheckOverlap(Kivol& k) {
  bool inOrder = true;
  for (int i = 1; i <= 6 && inOrder; ++i)
    for (int j = 1; j <= 6 && inOrder; ++j) {
      if (i == j || !IsSelected(k, i) || !IsSelected(k, j)) continue;
      const PrintItem &a = Item(k, i), &b = Item(k, j);
      // Item a covers StartCol up to StartCol + Width - 1: from column 1 with width 13, a field
      // starting at 13 overlaps and one at 14 does not. Each pair is tried both ways round, so it
      // doesn't matter which starts first.
      if (b.StartCol >= a.StartCol && b.StartCol < a.StartCol + a.Width) inOrder = false;
    }
  if (inOrder) return;
  BlankMenuLines(k);
  WriteMenuLine(k, 10, 23, "ERROR:  Two or more fields overlap in current settings");
  PresentNow(k.term);
  // The warning's two tones, high then low; the message stands without them.
  k.term.con->Bell();
  k.term.con->Bell();
  WriteMenuLine(k, 25, 24, "Please REDO ...");
}

void EditPrintItem(Kivol& k, int n) {
  BlankMenuLines(k);
  const int row = n + 9;
  if (n <= 6) {
    WriteMenuLine(k, 1, 23, "Enter new Start-Column: ");
    std::string t;
    EditLine(k, t, 3);
    int v = ConvertNumber(t);
    // Empty or unusable input gives 0 here and sets the column to 1, unlike the width below.
    if (v < 1 || v > 255) {
      Item(k, n).StartCol = 1;
    } else {
      Item(k, n).StartCol = static_cast<int16_t>(v);
      FastWrite(k, row, 62, SelectAttr(k), t);
    }
  }
  WriteMenuLine(k, 1, 24, "Enter new size: ");
  std::string t;
  EditLine(k, t, 3);
  int v = ConvertNumber(t);
  // A width outside 1-255 is refused: the item keeps the width it had.
  if (v >= 1 && v <= 255) {
    Item(k, n).Width = static_cast<int16_t>(v);
    FastWrite(k, row, 71, SelectAttr(k), t);
  }
  BlankMenuLines(k);
  WriteHelpLines(k);
  // Must follow the help lines, since its message is written over the same two rows.
  CheckOverlap(k);
}

void PrintSettingsDialog(Kivol& k) {
  DrawPrintSettings(k);
  BlankMenuLines(k);
  WriteHelpLines(k);
  int n = 1;
  unsigned char key;
  do {
    k.ui.CurrentAttr = SelectAttr(k);
    DrawPrintItem(k, n);
    FlushKeyboard(k.term);
    key = UpKey(ReadKey(k.term));
    // A zero announces a special key whose scan code is the next byte. The row is redrawn in the
    // window colours before n moves, or the bar would stay behind on it.
    if (key == 0) {
      k.ui.CurrentAttr = WindowAttr(k);
      DrawPrintItem(k, n);
      uint8_t scan = ReadKey(k.term);
      if (scan == Key::Down) n = n == 7 ? 1 : n + 1;
      else if (scan == Key::Up) n = n == 1 ? 7 : n - 1;
    } else if (key == Key::Enter) {
      Item(k, n).Selected = '*';
      FastWrite(k, n + 9, 47, SelectAttr(k), "*");
      EditPrintItem(k, n);
      ShowPrintOrder(k);
    } else if (key == 'C' && n <= 6) {
      Item(k, n).Selected = ' ';
      ShowPrintOrder(k);
    }
  } while (key != Key::Esc);
}
