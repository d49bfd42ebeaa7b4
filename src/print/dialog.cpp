// The "Print Catalog" box: printer, abort, or an ASCII list file.
#include "print/dialog.h"

#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/editline.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {
constexpr char kV = '\xB3';  // single-line frame
const std::string kHLine7(7, '\xC4');

bool NameChar(unsigned char c) { return c >= 0x21 && c <= 0x7A; }
}  // namespace

// Cuts at the first dot, not the last, so "C:\CATS\MY.OLD.CAT" gives "MY.LST". A name without a
// dot just gets the extension.
std::string DefaultListFileName(std::string_view catalogFileName) {
  // Either separator ends the directory part, as in every user file name.
  size_t cut = catalogFileName.find_last_of("\\/");
  std::string name(cut == std::string_view::npos ? catalogFileName : catalogFileName.substr(cut + 1));
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name + ".LST";
}

// Edits on row y with the hint on row y + 1 and leaves the result in k.prn: PrintFileName is
// filled in either way, and Esc also clears PrintToFile, which PrintDialog reads as a cancelled
// print.
void ChooseListFile(Kivol& k, int x, int y) {
  const std::string def = DefaultListFileName(k.cat.CatalogFileName);
  k.prn.PrintFileName.clear();
  const int a = WindowAttr(k);
  FastWrite(k, y, x + 1, a, std::string(29, ' '));
  FastWrite(k, y + 1, x + 1, a, std::string(29, ' '));
  FastWrite(k, y + 1, x + 4, a, "  <ENTER> = " + def);
  FastWrite(k, y, x + 1, a, "    file -> ");
  SetCursorPos(k.term, y, x + 13);
  std::string entry;
  EditLine(k, entry, 12);
  const bool esc = EditExitKey(k) == Key::Esc;
  if (esc) k.prn.PrintToFile = false;

  std::string name;
  size_t i = 0;
  bool dot = false;
  while (i < entry.size()) {
    unsigned char c = static_cast<unsigned char>(entry[i++]);
    if (c == '.') { dot = true; break; }
    name.push_back(static_cast<char>(c));
    if (!NameChar(c)) break;
  }
  // A typed dot means the extension is the user's own: "list.txt" becomes LIST.TXT, while "list"
  // becomes LIST.LST.
  if (dot) {
    name.push_back('.');
    while (i < entry.size() && i < 12) {
      unsigned char c = static_cast<unsigned char>(entry[i++]);
      name.push_back(static_cast<char>(c));
      if (c == '.' || !NameChar(c)) break;
    }
  } else {
    name += ".LST";
  }
  k.prn.PrintFileName = UpperCase(name);
  // Comes last so that the default replaces whatever was built above; empty() is tested before
  // entry[0] is read.
  if (esc || entry.empty() || static_cast<unsigned char>(entry[0]) < '!') k.prn.PrintFileName = def;
}

void PrintDialog(Kivol& k, const EntryList& list, int x, int y) {
  k.prn.PrintToFile = false;
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 65, 24, "<ESC> to abort");
  const int a = WindowAttr(k);
  FastWrite(k, y, x, a, "\xDA" + kHLine7 + " Print Catalog " + kHLine7 + "\xBF");
  const char* rows[5] = {" <Y>es - to printer          ", " <N>o  - abort printing      ",
                         " <D>isk- to ASCII disk file  ", "                             ",
                         "          Is printer ready?  "};
  for (int r = 0; r < 5; ++r) FastWrite(k, y + 1 + r, x, a, kV + std::string(rows[r]) + kV);
  FastWrite(k, y + 6, x, a, "\xC0" + std::string(29, '\xC4') + "\xD9");
  // Drawn after the rows, since it goes over the blanks that lead the last one. Bit 7 of a text
  // attribute is the blink bit.
  FastWrite(k, y + 5, x + 2, (Color(k, WindowBackground) * 16 + 12) | 0x80, "CAUTION!");

  unsigned char key;
  for (;;) {
    key = UpKey(ReadKey(k.term));
    // The second byte must be consumed here, or it could pass for an answer: F10 arrives as 0 and
    // then 68, which is 'D'.
    if (key == 0) { ReadKey(k.term); continue; }  // an extended key is none of the answers
    if (key == 'Y' || key == 'N' || key == 'D' || key == Key::Esc) break;
  }

  bool print = key == 'Y';
  if (key == 'D') {
    // Set before the call because ChooseListFile only clears it; what is left afterwards decides
    // whether to print.
    k.prn.PrintToFile = true;
    ChooseListFile(k, x, y + 4);
    print = k.prn.PrintToFile;
  }
  if (print) {
    FastWrite(k, y + 4, x + 1, a | 0x80, "        Printing...       ");
    FastWrite(k, y + 5, x + 1, a, std::string(26, ' '));
    // The name has to be drawn before PrintListing, which resets PrintToFile.
    if (k.prn.PrintToFile) FastWrite(k, y + 5, x + 1, a, std::string(8, ' ') + k.prn.PrintFileName);
    PrintListing(k, list);
  }
  ClearArea(k, x, y, x + 30, y + 6, ScreenBackground);
}
