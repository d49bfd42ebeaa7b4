/*
 * Lets the user change the nine colour roles and see the effect at once. ColorsDialog draws a
 * fixed palette, then loops: it repaints the sample box from the current settings, points at the
 * chosen role's colour and takes a key that changes the role or its value. Values go straight into
 * the settings record, so Esc ends the dialog but undoes nothing. The Set-defaults menu draws the
 * same sample box by itself.
 */
#include "settings/colors.h"

#include <string>

#include "term/screen.h"
#include "run/settings_state.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {
const char kTL = '\xDA', kTR = '\xBF', kBL = '\xC0', kBR = '\xD9', kV = '\xB3';
std::string H(int n) { return std::string(static_cast<size_t>(n), '\xC4'); }
std::string B(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Leaves CurrentAttr at the attribute of the last text written.
void Put(Kivol& k, int row, int col, int attr, const std::string& text) {
  k.ui.CurrentAttr = attr;
  FastWrite(k, row, col, k.ui.CurrentAttr, text);
}
}  // namespace

void ColorSample(Kivol& k, int x, int y) {
  int a = ScreenAttr(k);
  Put(k, y, x, a, kTL + H(5) + " Screen Colors " + H(6) + kTR);
  for (int r = y + 1; r <= y + 10; ++r) Put(k, r, x, a, kV + B(26) + kV);
  Put(k, y + 11, x, a, kBL + H(26) + kBR);

  a = WindowAttr(k);
  Put(k, y + 2, x + 3, a, kTL + H(20) + kTR);
  for (int r = y + 3; r <= y + 7; ++r)
    Put(k, r, x + 3, a, kV + (r == y + 4 ? std::string("    Window Items    ") : B(20)) + kV);
  Put(k, y + 8, x + 3, a, kBL + H(20) + kBR);

  Put(k, y + 6, x + 4, SelectAttr(k), "   Selected Items   ");
  Put(k, y + 10, x + 1, MenuAttr(k), "        Menu Items        ");
  Put(k, y + 10, x + 9, HighlightAttr(k), "M");
  Put(k, y + 10, x + 14, HighlightAttr(k), "I");
}

void ColorsDialog(Kivol& k) {
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 15, 23, "use arrows to select feature/color");
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 65, 24, "<ESC> to exit");

  MoveCursor(k.term, 24, 20);
  // Each colour gets three cells from column 24. Colours 0 to 7 are shown as blanks on a
  // background, 8 to 15 as solid blocks in the text colour.
  for (int c = 0; c <= 7; ++c) {
    SetTextBackground(k.term, c);
    WriteText(k.term, "   ");
  }
  SetTextBackground(k.term, 0);
  for (int c = 8; c <= 15; ++c) {
    SetTextColor(k.term, c);
    WriteText(k.term, std::string(3, '\xDB'));
  }

  int role = 0;
  for (;;) {
    // A defaults file may hold any number; the screen shows it modulo 16,
    // and so does the pointer under the palette.
    int v = Color(k, role);
    ColorSample(k, 9, 7);
    SetTextColor(k.term, 15);
    SetTextBackground(k.term, 0);
    MoveCursor(k.term, 1, 21);
    WriteText(k.term, "Set: " + PadRight(ColorNames[role], 19));
    MoveCursor(k.term, 24, 21);
    // The corner lands under the middle cell of the colour: for v = 2 the line fills columns 24 to
    // 30 and the corner is at 31, within cells 30 to 32. Clearing the rest of the row removes a
    // longer pointer from the round before.
    WriteText(k.term, std::string(static_cast<size_t>(v * 3 + 1), '\xC4') + '\xD9');
    ClearToEndOfLine(k.term);

    uint8_t key = ReadKey(k.term);
    // An Esc with another key waiting is taken as a prefix and the key after it is used; an Esc
    // alone ends the dialog.
    if (key == Key::Esc && KeyPressed(k.term)) key = ReadKey(k.term);
    if (key == Key::Esc) break;
    switch (key) {
      case ' ':
      case Key::Right: k.set.def.Colors[role] = static_cast<int16_t>((v + 1) % 16); break;
      case Key::Backspace:
      // Adding 15 modulo 16 steps back one without going negative: 0 becomes 15. Up does the same
      // for the roles with 8 and 9.
      case Key::Left: k.set.def.Colors[role] = static_cast<int16_t>((v + 15) % 16); break;
      case Key::Up: role = (role + 8) % 9; break;
      case Key::Down: role = (role + 1) % 9; break;
      default: break;
    }
  }
  SetTextBackground(k.term, 0);
  MoveCursor(k.term, 1, 20);
  ClearToEndOfLine(k.term);
  MoveCursor(k.term, 1, 21);
  ClearToEndOfLine(k.term);
}
