// The Set-defaults menu: switches, default catalog, defaults file name, the
// defaults file itself, and the colours, print-settings and mask dialogs.
#include "settings/menu.h"

#include <cstdint>
#include <string>

#include "settings/colors.h"
#include "settings/deffile.h"
#include "settings/masks.h"
#include "settings/printsettings.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/editline.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {

constexpr int kStatusAttr = 15;  // white on black, whatever the colours are
// The trailing blanks wipe what is left of the longer word when OFF turns to ON.
const char* OnOff(bool on) { return on ? "ON   " : "OFF   "; }

// Accepts codes 33 to 122 except 46, the dot, so a blank, a dot or anything from '{' up ends a
// name.
bool DefNameChar(unsigned char c) { return (c >= 33 && c <= 45) || (c >= 47 && c <= 122); }

// Row 2 is blanked first, and the file name on row 6 carries 18 blanks after it, so that a shorter
// name leaves nothing of a longer one behind.
void DrawStatus(Kivol& k) {
  const Defaults& d = k.set.def;
  FastWrite(k, 2, 1, kStatusAttr, std::string(59, ' '));
  FastWrite(k, 2, 1, kStatusAttr, "Default catalog: " + d.DefaultCatalog);
  FastWrite(k, 3, 1, kStatusAttr, std::string("Archive-read: ") + OnOff(d.ArchiveRead));
  FastWrite(k, 4, 1, kStatusAttr, std::string("Title Screen: ") + OnOff(d.TitleScreen));
  FastWrite(k, 5, 1, kStatusAttr, std::string("auto-Sort: ") + OnOff(d.AutoSort));
  FastWrite(k, 6, 1, kStatusAttr, "Active DEF-File: " + k.set.ActiveDefFile + std::string(18, ' '));
  FastWrite(k, 12, 1, kStatusAttr, "Colors:");
}

void EditDefaultCatalog(Kivol& k) {
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 65, 24, "<ESC> to abort");
  WriteMenuLine(k, 1, 23, "Enter default catalog file: ");
  std::string v;
  EditLine(k, v, 40);
  // An empty entry or a lone Esc character keeps the present catalog name.
  if (!v.empty() && v != "\x1b") k.set.def.DefaultCatalog = Cut(UpperCase(v), 80);
}

void EditDefFileName(Kivol& k) {
  WriteMenuLine(k, 1, 24, "              EXTENSION OF '.DEF' WILL BE ADDED ... ");
  WriteMenuLine(k, 65, 24, "<ESC> to abort");
  WriteMenuLine(k, 1, 23, "Enter alternate default filename: ");
  std::string v;
  EditLine(k, v, 12);
  if (v.empty() || v == "\x1b") return;
  std::string copied;
  // The character that stops the copy is copied too, so that a dot ends up last, where the test
  // below finds it: "AB.X" is cut to "AB." and refused.
  for (unsigned char c : v) {
    copied.push_back(static_cast<char>(c));
    if (!DefNameChar(c)) break;
  }
  if (copied.back() == '.') return;  // a name with an extension of its own is refused
  // Only the name changes here: "myset" becomes "MYSET.DEF", and no file is touched until
  // Read-defaults or Write-defaults is chosen.
  k.set.ActiveDefFile = Cut(UpperCase(copied) + ".DEF", 80);
}

// The region the print-settings and mask dialogs draw on, put back after them.
template <typename Dialog>
void WithSavedRegion(Kivol& k, Dialog dialog) {
  // Sized for a whole screen at two bytes a cell, so the region always fits.
  uint8_t buffer[kScreenCols * kScreenRows * 2];
  SaveScreenRect(k, 3, 45, 18, 79, buffer);
  dialog();
  RestoreScreenRect(k, 3, 45, 18, 79, buffer);
}

}  // namespace

// Each round redraws the menu lines, the status rows and the colour sample, so that a switch just
// turned, a colour just set or a file just read shows before the next key. Choices act on the
// settings in memory, and leaving with Esc keeps them; within this menu only W writes them to the
// defaults file.
void SetDefaultsMenu(Kivol& k) {
  SetTextBackground(k.term, 0);
  ClearTextWindow(k.term);
  unsigned char key;
  do {
    ShowMemFree(k);
    WriteMenuLine(k, 1, 23, "  Colors  File  Title-screen  Print-settings  Mask-set  Def-file");
    WriteMenuLine(k, 1, 24, "  Read-defaults  Write-defaults  auto-Sort  Archive-read");
    WriteMenuLine(k, 65, 24, "<ESC> to exit");
    DrawStatus(k);
    ColorSample(k, 9, 7);

    FlushKeyboard(k.term);
    key = UpKey(ReadKey(k.term));
    // An extended key acts as the letter its second code stands for.
    if (key == 0 && KeyPressed(k.term)) key = UpKey(ReadKey(k.term));
    switch (key) {
      case 'C': ColorsDialog(k); break;
      case 'F': EditDefaultCatalog(k); break;
      case 'T': k.set.def.TitleScreen = !k.set.def.TitleScreen; break;
      case 'P':
        // The dialog runs inside the save and restore, so what it draws over the region is gone
        // when the menu returns.
        WithSavedRegion(k, [&] {
          PrintSettingsDialog(k);
          DrawPrintSettings(k);
        });
        break;
      case 'M': WithSavedRegion(k, [&] { MaskSettingsDialog(k); }); break;
      case 'D': EditDefFileName(k); break;
      // Reads into the settings in force: a file that cannot be opened changes none of them, and a
      // value that is missing or not accepted leaves its field as it was.
      case 'R': ReadDefaults(k, k.set.ActiveDefFile); break;
      // Writes under the active name, so a name given with Def-file decides where this goes and
      // what the next read takes.
      case 'W': WriteDefaults(k, k.set.ActiveDefFile); break;
      case 'S': k.set.def.AutoSort = !k.set.def.AutoSort; break;
      case 'A': k.set.def.ArchiveRead = !k.set.def.ArchiveRead; break;
      default: break;
    }
  } while (key != Key::Esc);
}
