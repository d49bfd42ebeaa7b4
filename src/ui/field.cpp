/*
 * Runs a text field as a loop of drawing, reading a key and changing the text until an ending key
 * comes. The text is held as UTF-32, so the cursor and the length limit count characters, while
 * Draw turns positions into cells by their width. Note and Unnote share a RowBehind, which holds
 * the bottom row for as long as a refusal covers it. The conversions carry text between the
 * field's form, code page 437 and UTF-8, and WriteKeyRow paints the bottom row on its own.
 */
#include "ui/field.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "cp437/cp437.h"
#include "run/kivol.h"
#include "term/layers.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {

// The bottom row as it was before a note went over it.
struct RowBehind {
  Cell cells[kScreenCols];
  bool held = false;
};

// The row is copied only while nothing is held, so a second note over a first would still leave
// the original row to put back.
void Note(Kivol& k, RowBehind& behind, std::string_view text) {
  Screen& s = k.term.scr;
  if (!behind.held) {
    std::copy(std::begin(s.cells[kScreenRows - 1]), std::end(s.cells[kScreenRows - 1]), behind.cells);
    behind.held = true;
  }
  const int attr = LowMemAttr(k) & 0x7F;  // light red on the screen's background, not blinking
  BlankCells(s.cells[kScreenRows - 1], kScreenCols, 1, kScreenCols, attr);
  PutOnScreen(s, kScreenRows, 2, attr, text, kScreenCols - 2);
  k.term.con->Bell();
}

void Unnote(Kivol& k, RowBehind& behind) {
  if (!behind.held) return;
  std::copy(std::begin(behind.cells), std::end(behind.cells), k.term.scr.cells[kScreenRows - 1]);
  behind.held = false;
  ++k.term.scr.changes;
}

struct Drawing {
  size_t first = 0;  // the first character shown
};

// Draws the field with the cursor at character pos, scrolled so that the
// cursor's cell is inside it.
void Draw(Kivol& k, const FieldSpec& spec, const std::u32string& value, size_t pos, Drawing& d) {
  Screen& s = k.term.scr;
  const FieldPlace p = spec.place ? spec.place() : FieldPlace{};
  const int cells = std::max(1, p.cells);
  // Scrolling changes d.first only as far as needed. With 12 cells and single-width text, moving
  // to pos 12 from first 0 puts 12 cells before the cursor, more than the 11 allowed, so first
  // becomes 1 and the cursor stands in the last cell.
  if (pos < d.first) d.first = pos;
  // The cursor's cell (after the characters before it) must lie inside.
  while (d.first < pos &&
         TextCells(std::u32string_view(value).substr(d.first, pos - d.first)) > cells - 1)
    ++d.first;
  Cell* row;
  int cols;
  if (p.beneath) {
    // The terminal may have shrunk since the place was worked out, so a row that is not there is
    // left undrawn.
    if (p.row < 1 || p.row > s.under.rows) return;
    row = s.under.Row(p.row);
    cols = s.under.cols;
  } else {
    if (p.row < 1 || p.row > kScreenRows) return;
    row = s.cells[p.row - 1];
    cols = kScreenCols;
  }
  // The colour is read from the field's first cell before BlankCells overwrites it; a column off
  // the row gives plain 7.
  const int attr = spec.attr >= 0 ? spec.attr : (p.col >= 1 && p.col <= cols ? row[p.col - 1].attr : 7);
  BlankCells(row, cols, p.col, p.col + cells - 1, attr);
  PutText(row, cols, p.col, attr, std::u32string_view(value).substr(d.first), cells);
  ++s.changes;
  const int at = p.col + TextCells(std::u32string_view(value).substr(d.first, pos - d.first));
  if (p.beneath) {
    s.cellCursorRow = p.row;
    s.cellCursorCol = at;
  } else {
    s.cellCursorRow = s.cellCursorCol = 0;
    SetCursorPos(k.term, p.row, std::min(at, kScreenCols));
  }
}

}  // namespace

bool FieldHolds(FieldChars chars, char32_t c) {
  // Control characters are refused for both kinds of field: below 0x20, DELETE, and 0x80 to 0x9F.
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
  if (chars == FieldChars::Unicode) return CharCells(c) >= 0;
  // Having a code is not enough: an arrow that maps to 26 or 27 falls among the control codes and
  // is refused, as is a character with no code (negative).
  const int b = UnicodeToCp437(c);
  return b >= 0x20 && b != 0x7F;
}

std::string RefusedNote(char32_t c) {
  std::string t = "\"";
  AppendUtf8(t, c);
  return t + "\" CANNOT BE KEPT IN THIS CATALOG";
}

std::u32string FieldText(std::string_view cp437) {
  std::u32string t;
  for (char c : cp437) t.push_back(Cp437ToUnicode(static_cast<uint8_t>(c)));
  return t;
}

std::string Cp437Of(std::u32string_view text) {
  std::string t;
  for (char32_t c : text) {
    // The way back loses what the code page lacks: such a character becomes a question mark.
    const int b = UnicodeToCp437(c);
    t.push_back(static_cast<char>(b < 0 ? '?' : b));
  }
  return t;
}

std::u32string FromUtf8(std::string_view utf8) {
  std::u32string t;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = U'?';
    // A length of 0 means nothing could be decoded; one byte is then passed over as a question
    // mark, so the loop still moves on.
    const size_t n = NextUtf8(utf8, i, c);
    t.push_back(n ? c : U'?');
    i += n ? n : 1;
  }
  return t;
}

std::string Utf8Of(std::u32string_view text) {
  std::string t;
  for (char32_t c : text) AppendUtf8(t, c);
  return t;
}

int EditField(Kivol& k, std::u32string& value, const FieldSpec& spec) {
  // Copied before the cut to maxChars, so Esc returns even a value that was too long for the
  // field.
  const std::u32string original = value;
  if (value.size() > spec.maxChars) value.resize(spec.maxChars);
  size_t pos = 0;
  Drawing d;
  RowBehind behind;
  const FieldPlace first = spec.place ? spec.place() : FieldPlace{};
  // A field beneath is drawn again when the terminal's size changes.
  std::unique_ptr<RedrawHook> hook;
  // The lambda refers to value, pos and d, so the hook is declared after the locals it uses and is
  // destroyed before them.
  if (first.beneath) hook = std::make_unique<RedrawHook>(k.term, [&] { Draw(k, spec, value, pos, d); });
  int key = 0;
  for (;;) {
    CursorOff(k);
    Draw(k, spec, value, pos, d);
    CursorOn(k);
    FlushTypedAhead(k.term);  // a paste is typing, not typing ahead
    key = ReadTypedOrPasted(k.term);
    Unnote(k, behind);
    // One comparison with this copy finds every kind of change, so the cases below need not report
    // their own.
    const std::u32string before = value;
    char32_t typed = 0;
    // A zero announces an extended key, whose second code must be read here or it would be taken
    // for a typed key. PgUp and PgDn turn key into 1 or 2 so that the test at the loop's end sees
    // them; otherwise it stays 0 and editing goes on.
    if (key == 0) {
      const int scan = ReadTypedOrPasted(k.term);
      switch (scan) {
        case Key::Left: if (pos > 0) --pos; break;
        case Key::Right: if (pos < value.size()) ++pos; break;
        case Key::Home: pos = 0; break;
        case Key::End: pos = value.size(); break;
        case Key::Del: if (pos < value.size()) value.erase(pos, 1); break;
        case Key::AltC: value.clear(); pos = 0; break;
        case Key::PgUp: if (spec.pageKeysEnd) key = 1; break;
        case Key::PgDn: if (spec.pageKeysEnd) key = 2; break;
        case Key::Char: typed = LastChar(k.term); break;
        default: break;
      }
    } else if (key == Key::Backspace) {
      if (pos > 0) value.erase(--pos, 1);
    } else if ((key == 1 || key == 2) && spec.pageKeysEnd) {
      // ends the edit as PgUp and PgDn do
    } else if (key >= 0x20 && key < 0x7F) {
      typed = static_cast<char32_t>(key);
    }
    if (typed) {
      // The kind of character is tested before the room left, so a refused one gets its note even
      // in a full field.
      if (!FieldHolds(spec.chars, typed)) Note(k, behind, RefusedNote(typed));
      else if (value.size() < spec.maxChars) value.insert(pos++, 1, typed);
      // A full field takes no more: the rest of a paste is left out.
    }
    if (value != before && spec.changed) spec.changed(value);
    if (key == Key::Enter || key == Key::Esc || ((key == 1 || key == 2) && spec.pageKeysEnd)) break;
  }
  Unnote(k, behind);
  if (key == Key::Esc) value = original;
  CursorOff(k);
  k.term.scr.cellCursorRow = k.term.scr.cellCursorCol = 0;
  return key;
}

void WriteKeyRow(Kivol& k, std::string_view utf8) {
  Screen& s = k.term.scr;
  const int menu = MenuAttr(k), high = HighlightAttr(k);
  BlankCells(s.cells[kScreenRows - 1], kScreenCols, 1, kScreenCols, menu);
  int col = 1;
  for (size_t i = 0; i < utf8.size() && col <= kScreenCols;) {
    char32_t c = U'?';
    const size_t n = NextUtf8(utf8, i, c);
    const std::string_view one = utf8.substr(i, n ? n : 1);
    i += n ? n : 1;
    // Beyond ASCII only the characters with codes 26 and 27 are lit, the same two codes that
    // MenuHighlightSet accepts.
    const bool lit = c < 0x80 ? MenuHighlightSet(static_cast<unsigned char>(c)) : UnicodeToCp437(c) == 26 || UnicodeToCp437(c) == 27;
    col += PutOnScreen(s, kScreenRows, col, lit ? high : menu, one, kScreenCols - col + 1);
  }
}
