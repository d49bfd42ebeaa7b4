/*
 * Edits the Include and Exclude masks and the switches that put each list in force. One cursor
 * runs over both lists as items 1 to 18, and MaskAt turns it into a slot. Each round of the dialog
 * repaints the slots, the bar and the switch marks from the settings record, then acts on one key.
 * Changes are made in the record at once, so Esc ends the dialog without taking them back.
 */
#include "settings/masks.h"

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

// Cursor 1-9: Include items 1-9; 10-18: Exclude items 1-9.
std::string& MaskAt(Kivol& k, int cursor) {
  // Cursor 12, for example, is Exclude slot 3; slot 0 of either list is not reachable.
  return cursor <= 9 ? k.set.def.IncludeList[cursor] : k.set.def.ExcludeList[cursor - 9];
}
int NextItem(int cursor) { return cursor == 18 ? 1 : cursor + 1; }

void DrawMaskBox(Kivol& k) {
  const int a = WindowAttr(k);
  FastWrite(k, 4, 46, a, "\xDA" + H(7) + "  Mask Settings " + H(6) + "\xBF");
  FastWrite(k, 5, 46, a, kV + "    Exclude       Include    " + kV);
  FastWrite(k, 6, 46, a, kV + B(29) + kV);
  // Two columns of 14 and three borders make the 31 cells of the other rows.
  for (int r = 7; r <= 15; ++r) FastWrite(k, r, 46, a, kV + B(14) + kV + B(14) + kV);
  FastWrite(k, 16, 46, a, "\xC3" + H(29) + "\xB4");
  FastWrite(k, 17, 46, a, kV + B(6) + "\xAF...\xAE" + B(4) + "selected" + B(6) + kV);
  FastWrite(k, 18, 46, a, "\xC0" + H(29) + "\xD9");
}
}  // namespace

void MaskSettingsDialog(Kivol& k) {
  DrawMaskBox(k);
  // Item 10 is Exclude slot 1, at the top left of the box, since the Exclude column is drawn
  // first.
  int cursor = 10;
  unsigned char key;
  do {
    WriteMenuLine(k, 1, 23, "");
    WriteMenuLine(k, 1, 24, "");
    WriteMenuLine(k, 1, 23, "  Include-list  Exclude-list  Clear item");
    WriteMenuLine(k, 1, 24, "  UP/DN arrow moves bar   <ENTER> selects item                 <ESC> to end");
    const int a = WindowAttr(k);
    for (int i = 1; i <= 9; ++i) {
      FastWrite(k, i + 6, 49, a, PadLeft(k.set.def.ExcludeList[i], 12));
      FastWrite(k, i + 6, 62, a, PadLeft(k.set.def.IncludeList[i], 12));
    }
    const int item = cursor <= 9 ? cursor : cursor - 9;
    // Painted after the plain slots, over one of them; the next round's repaint takes the old bar
    // away.
    FastWrite(k, item + 6, cursor <= 9 ? 62 : 49, SelectAttr(k), PadLeft(MaskAt(k, cursor), 12));
    const bool ex = k.set.def.ExcludeActive, in = k.set.def.IncludeActive;
    // The marks stand either side of a list's heading while its switch is on; blanks wipe them
    // when it goes off.
    FastWrite(k, 5, 50, a, ex ? "\xAF" : " ");
    FastWrite(k, 5, 58, a, ex ? "\xAE" : " ");
    FastWrite(k, 5, 64, a, in ? "\xAF" : " ");
    FastWrite(k, 5, 72, a, in ? "\xAE" : " ");

    FlushKeyboard(k.term);
    key = UpKey(ReadKey(k.term));
    if (key == 0) {
      // The second code of an extended key is used only here; key stays 0, so it cannot end the
      // loop.
      switch (ReadKey(k.term)) {
        case Key::Home: cursor = 10; break;
        case Key::End: cursor = 9; break;
        case Key::Up: cursor = cursor == 1 ? 18 : cursor - 1; break;
        case Key::Down: cursor = NextItem(cursor); break;
        case Key::Left:
        // Crosses to the same row of the other list: 3 becomes 12, and 12 becomes 3.
        case Key::Right: cursor = cursor <= 9 ? cursor + 9 : cursor - 9; break;
        default: break;
      }
    } else if (key == Key::Enter) {
      WriteMenuLine(k, 1, 24, "");
      WriteMenuLine(k, 1, 23, "input new mask spec -> ");
      std::string mask;
      EditLine(k, mask, 12);
      // An empty entry, one ended with Esc, or one starting with a blank or control character
      // leaves the old mask; the bar moves on in each case.
      if (!mask.empty() && EditExitKey(k) != Key::Esc && static_cast<unsigned char>(mask[0]) >= '!')
        MaskAt(k, cursor) = Cut(UpperCase(mask), 12);
      cursor = NextItem(cursor);
    } else if (key == 'C') {
      // A cleared slot holds one blank, not an empty text.
      MaskAt(k, cursor) = " ";
      cursor = NextItem(cursor);
    } else if (key == 'I') {
      k.set.def.IncludeActive = !k.set.def.IncludeActive;
    } else if (key == 'E') {
      k.set.def.ExcludeActive = !k.set.def.ExcludeActive;
    }
  } while (key != Key::Esc);
}
