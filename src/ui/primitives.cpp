#include "ui/primitives.h"

#include <string>

#include "files/filelock.h"
#include "run/kivol.h"
#include "term/layers.h"
#include "ui/video.h"

// Colour values come from defaults files too; only 0-15 exist on the screen.
int Color(const Kivol& k, int role) { return k.set.def.Colors[role] & 15; }

int ScreenAttr(const Kivol& k) { return Color(k, ScreenBackground) * 16 + Color(k, ScreenText); }
int WindowAttr(const Kivol& k) { return Color(k, WindowBackground) * 16 + Color(k, WindowText); }
int SelectAttr(const Kivol& k) { return Color(k, SelectBackground) * 16 + Color(k, SelectText); }
int MenuAttr(const Kivol& k) { return Color(k, MenuBackground) * 16 + Color(k, MenuText); }
int HighlightAttr(const Kivol& k) { return Color(k, MenuBackground) * 16 + Color(k, MenuHighlights); }
int LowMemAttr(const Kivol& k) { return (Color(k, ScreenBackground) * 16 + 140) % 256; }
int EditFieldAttr(const Kivol& k) {
  return Color(k, WindowBackground) * 16 + (Color(k, WindowText) ^ 8);
}

bool MenuHighlightSet(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '*' || ch == '<' ||
         ch == '>' || ch == '?' || ch == 26 || ch == 27;
}

void WriteMenuLine(Kivol& k, int col, int row, std::string_view text) {
  if (text.size() > 80) text = text.substr(0, 80);
  SetTextBackground(k.term, Color(k, MenuBackground));
  SetTextColor(k.term, Color(k, MenuText));
  int menu = MenuAttr(k), high = HighlightAttr(k);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    k.ui.CurrentAttr = MenuHighlightSet(ch) ? high : menu;
    FastWrite(k, row, col + static_cast<int>(i), k.ui.CurrentAttr, text.substr(i, 1));
  }
  MoveCursor(k.term, col + static_cast<int>(text.size()), row);
  ClearToEndOfLine(k.term);
}

void ClearArea(Kivol& k, int x1, int y1, int x2, int y2, int colorIndex) {
  // The whole work area of the modern screen reaches across the terminal.
  if (ModernScreen(k.term.scr) && x1 <= 1 && x2 >= 80 && y1 <= 1 && y2 >= 22)
    ClearUnder(k.term.scr, static_cast<uint8_t>(Color(k, colorIndex) * 16 + Color(k, ScreenText)));
  SetTextBackground(k.term, Color(k, colorIndex));
  SetTextWindow(k.term, x1, y1, x2, y2);
  ClearTextWindow(k.term);
  SetTextWindow(k.term, 1, 1, 80, 24);
  MoveCursor(k.term, 1, 1);
}

void ShowMemFree(Kivol& k) {
  k.ui.memFreeText = std::to_string(MemAvail(k.heap) > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : MemAvail(k.heap));
  k.ui.CurrentAttr = ScreenAttr(k);
  FastWrite(k, 2, 60, k.ui.CurrentAttr, "Mem Free: ");
  if (MemAvail(k.heap) < 10000) k.ui.CurrentAttr = LowMemAttr(k);
  // Today's budgets run to nine digits: the trailing blanks stop at column 80
  // so that the figure never spills onto row 3.
  std::string t = k.ui.memFreeText + "    ";
  if (t.size() > 11) t.resize(11);
  FastWrite(k, 2, 70, k.ui.CurrentAttr, t);
  PresentThrottled(k.term);
}

namespace {
// Row 23 carries the text centred, row 24 is blank.
void StatusText(Kivol& k, std::string_view text) {
  std::string t(text.substr(0, text.size() > 80 ? 80 : text.size()));
  while (t.size() < 79) t = " " + t + " ";
  if (t.size() > 80) t.resize(80);
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 1, 23, t);
}
}  // namespace

void ShowMessage(Kivol& k, std::string_view text) {
  if (k.ui.reporter) {
    k.ui.reporter->Message(text);
    return;
  }
  StatusText(k, text);
  WriteMenuLine(k, 21, 24, "    press any key to continue ...");
  WaitForKey(k.term);
}

void ShowMessageTakingKey(Kivol& k, std::string_view text) {
  ShowMessage(k, text);
  if (k.ui.reporter) return;
  if (ReadKey(k.term) == 0) ReadKey(k.term);
}

bool StatusQuestion(Kivol& k, std::string_view text) {
  if (k.ui.reporter) {  // no one to answer: the safe answer
    k.ui.reporter->Message(text);
    return false;
  }
  StatusText(k, text);
  FlushKeyboard(k.term);
  for (;;) {
    uint8_t c = ReadKey(k.term);
    if (c == 0) { ReadKey(k.term); continue; }  // an extended key answers nothing
    if (c == 'y' || c == 'Y' || c == 'n' || c == 'N') {
      WriteMenuLine(k, 1, 23, "");
      return c == 'y' || c == 'Y';
    }
  }
}

bool MayReplaceFile(Kivol& k, FileStamp& stamp, const std::string& hostPath, FileLock& lock,
                    std::string_view question) {
  for (;;) {
    // Another run writing the file is waited for; a file that cannot be
    // locked is written all the same, as before.
    LockFile(lock, hostPath, std::chrono::seconds(10));
    if (!ChangedSince(stamp, hostPath)) return true;
    FileStamp now = StampOf(hostPath);
    UnlockFile(lock);
    if (!StatusQuestion(k, question)) return false;
    stamp = now;  // replaced as it is now; asked again if it changes once more
  }
}

void TooLittleMemory(Kivol& k) { ShowMessage(k, kTooLittleMemory); }

void CursorOn(Kivol& k) { SetCursorVisible(k.term, true); }
void CursorOff(Kivol& k) { SetCursorVisible(k.term, false); }
