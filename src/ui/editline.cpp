/*
 * Lets the user edit a value in place and records the key that ended the edit. EditLine draws the
 * field, waits for a key, changes the value and goes round again until PgUp, PgDn, Enter or Esc;
 * on the modern screen it hands the work to EditField. Either way the field starts where the
 * cursor stands, so callers must place the cursor first. ReadChoice stands apart and waits for one
 * key out of a given set.
 */
#include "ui/editline.h"

#include <algorithm>

#include "run/kivol.h"
#include "term/layers.h"
#include "ui/field.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {

// Characters [from, to) of s, 0-based, clipped to what s holds.
std::string Slice(const std::string& s, size_t from, size_t to) {
  // substr throws when its start lies past the end, so such a range gives an empty string here;
  // the editor asks for such ranges freely.
  if (from >= s.size() || to <= from) return {};
  return s.substr(from, std::min(to, s.size()) - from);
}

}  // namespace

unsigned char EditExitKey(const Kivol& k) { return k.ui.EditExitKey; }

namespace {
// The modern screen's field in the place of the editor: the same value of
// code page 437 and ending keys, any character of the code page typed, a
// row that scrolls in place of the second row.
void EditLineModern(Kivol& k, std::string& value, int maxLen) {
  const int row = WhereRow(k.term), col = WhereCol(k.term);
  const bool twoLine = maxLen > 40;
  // A maxLen of 60 shows 40 cells while maxChars stays 60.
  const int cells = twoLine ? 40 : std::clamp(maxLen, 1, 40);
  FieldSpec spec;
  spec.chars = FieldChars::Cp437;
  spec.maxChars = static_cast<size_t>(std::clamp(maxLen, 0, 80));
  spec.place = [=] { return FieldPlace{false, row, col, cells}; };
  if (twoLine) spec.attr = EditFieldAttr(k);
  spec.pageKeysEnd = true;
  std::u32string text = FieldText(value);
  const int key = EditField(k, text, spec);
  value = key == Key::Esc ? std::string("\x1B") : Cp437Of(text);
  k.ui.EditExitKey = static_cast<unsigned char>(key);
}
}  // namespace

void EditLine(Kivol& k, std::string& value, int maxLen) {
  if (ModernScreen(k.term.scr)) {
    EditLineModern(k, value, maxLen);
    return;
  }
  const int originCol = WhereCol(k.term), originRow = WhereRow(k.term);
  const bool twoLine = maxLen > 40;
  const size_t limit = static_cast<size_t>(std::clamp(maxLen, 0, 80));
  int line = 0, pos = 0;
  int key = 0;
  if (value.size() > 80) value.resize(80);
  do {
    std::string line1 = Slice(value, 0, 40);
    std::string line2 = Slice(value, 40, 80);

    CursorOff(k);
    if (twoLine) {
      int saved = k.ui.CurrentAttr;
      k.ui.CurrentAttr = EditFieldAttr(k);
      FastWrite(k, originRow, originCol, k.ui.CurrentAttr, line1);
      FastWriteNext(k, -1, " ");
      FastWrite(k, originRow + 1, originCol, k.ui.CurrentAttr, line2);
      FastWriteNext(k, -1, " ");
      k.ui.CurrentAttr = saved;
    } else {
      FastWrite(k, originRow, originCol, -1, line1);
      // The blank wipes the cell a deletion has freed; a full field gets none, as it would land
      // one cell past the end.
      if (static_cast<int>(line1.size()) < maxLen) FastWriteNext(k, -1, " ");
    }
    CursorOn(k);
    SetCursorPos(k.term, originRow + line, originCol + pos);

    FlushTypedAhead(k.term);  // a paste is typing, not typing ahead
    key = ReadTypedOrPasted(k.term);
    // A special key comes as 0 followed by its scan code, so the second read belongs to the same
    // key.
    if (key == 0) {
      int code = ReadTypedOrPasted(k.term);
      key = code;
      switch (code) {
        // Left and right may leave pos at -1 or 40; the checks after the key handling turn that
        // into a change of row or a stop at the edge.
        case 0x4B: --pos; break;
        case 0x4D: ++pos; break;
        case 0x48: if (twoLine) line = 0; break;
        case 0x50: if (twoLine) line = 1; break;
        case 0x47: pos = 0; line = 0; break;
        case 0x4F: {
          size_t last = value.find_last_not_of(' ');
          int n = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
          if (twoLine) {
            pos = n % 40; line = n / 40;
            if (line == 2) { line = 1; pos = 39; }
          } else {
            line = 0; pos = n;  // brought to the field's last cell below
          }
          break;
        }
        case 0x53:
          // Only the cursor's row is cut; joining the rows again below pulls the second row's text
          // back by one.
          if (line == 0) line1 = Slice(value, 0, pos) + Slice(value, pos + 1, 40);
          else line2 = Slice(value, 40, 40 + pos) + Slice(value, 41 + pos, 80);
          break;
        case 0x49: key = 1; break;
        case 0x51: key = 2; break;
        case 0x2E:
          SetCursorPos(k.term, originRow, originCol);
          pos = 0; line = 0;
          if (twoLine) {
            line1.clear(); line2.clear();
            // Blanks the whole text window, not just the two rows of the field.
            ClearTextWindow(k.term);
          } else {
            line1.clear();
            FastWrite(k, originRow, originCol, k.ui.CurrentAttr, std::string(std::max(maxLen, 0), ' '));
            line2.clear();
          }
          value.clear();
          break;
        default: break;
      }
    } else if (key == 8) {
      const size_t before = value.size();
      if (line == 0 && pos > 0) {
        --pos;
        line1 = Slice(value, 0, pos) + Slice(value, pos + 1, 40);
      } else if (line == 1 && pos == 0) {
        line = 0; pos = 39;
        line1 = Slice(line1, 0, 39);
      } else if (line == 1 && pos > 0) {
        --pos;
        line2 = Slice(value, 40, 40 + pos) + Slice(value, 41 + pos, 80);
      }
      // A value of at most one character is emptied here even if the cursor already stood on the
      // first cell.
      if (line == 0 && pos == 0 && before < 2) {
        value.clear(); line1.clear(); line2.clear();
      }
    } else if (key >= 0x20 && key <= 0x81) {
      const char ch = static_cast<char>(key);
      if (line == 0) {
        // Typing in the first row pushes its 40th character into the second: 45 characters become
        // rows of 40 and 6. In a full field the last character drops off below.
        line1 = Slice(value, 0, pos) + ch + Slice(value, pos, 39);
        line2 = Slice(value, 39, 81);
        ++pos;
      } else if (pos < 40) {
        line2 = Slice(value, 40, 40 + pos) + ch + Slice(value, 40 + pos, 79);
        ++pos;
      }
    }

    value = line1 + line2;
    if (value.size() > 80) value.resize(80);
    if (static_cast<int>(value.size()) > maxLen) value.resize(limit);
    if (pos >= maxLen) pos = maxLen - 1;
    // These two tests must come before pos is held to 0 to 39, which would hide the 40 and -1 they
    // look for.
    if (line == 0 && pos == 40) { line = 1; pos = 0; }
    if (line == 1 && pos == -1) { line = 0; pos = 39; }
    if (pos < 0) pos = 0;
    if (pos > 39) pos = 39;
    if (!twoLine) line = 0;
    // Blanks fill the value up to the cursor, so that a character typed beyond the text lands
    // where the cursor stands: "AB" with the cursor at pos 5 grows to five characters.
    size_t offset = static_cast<size_t>(40 * line + pos);
    while (value.size() < offset && value.size() < limit) value.push_back(' ');
  } while (key != 1 && key != 2 && key != 13 && key != 27);

  // Esc replaces the text with a lone escape character, so a caller that needs the old value must
  // keep its own copy.
  if (key == 27) value = "\x1B";
  k.ui.EditExitKey = static_cast<unsigned char>(key);
  CursorOff(k);
}

unsigned char ReadChoice(Kivol& k, std::string_view wanted) {
  for (;;) {
    unsigned char c = ReadKey(k.term);
    if (c == 0) {
      // Drops the scan code, or the left arrow's 0x4B would be taken for a "K".
      ReadKey(k.term);
      continue;
    }
    // Letters are compared and returned as capitals, so wanted must list capitals; Esc is accepted
    // even when not listed.
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c == 27 || wanted.find(static_cast<char>(c)) != std::string_view::npos) return c;
  }
}
