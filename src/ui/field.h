// The text field of the modern screen: any character the terminal sends
// that the field's text can hold (others refused with a short note on the
// bottom row, never dropped unsaid), a paste taken whole up to the field's
// length, and a row of cells that scrolls when the text is longer than the
// field is wide. Characters are counted, not bytes; cells by their width.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct Kivol;

// What a field's text may hold: the characters of code page 437 (a text
// catalog's names and comments, the defaults), or any character.
enum class FieldChars { Cp437, Unicode };

// Where a field is drawn: on the 80 x 25 cells (row and column of them) or
// beneath (a terminal row and column), `cells` wide.
struct FieldPlace {
  bool beneath = false;
  int row = 1, col = 1, cells = 12;
};

struct FieldSpec {
  FieldChars chars = FieldChars::Cp437;
  size_t maxChars = 80;
  // Asked at every drawing: a field beneath moves when the terminal's size
  // changes.
  std::function<FieldPlace()> place;
  int attr = -1;  // the field's colours; -1: those of the cells it is drawn on
  // Called after every change of the text (the filter follows it).
  std::function<void(const std::u32string&)> changed;
  bool pageKeysEnd = false;  // PgUp and PgDn (and Ctrl-A, Ctrl-B) end the edit as 1 and 2
};

// Edits value; returns the key that ended it: 13 (Enter), 27 (Esc; the
// value is then as it came), or with pageKeysEnd 1 (PgUp) or 2 (PgDn).
int EditField(Kivol& k, std::u32string& value, const FieldSpec& spec);

// Whether a field of these characters can hold c.
bool FieldHolds(FieldChars chars, char32_t c);
// The note a refused character gives.
std::string RefusedNote(char32_t c);

// Text as a field edits it, and back: code page 437 bytes or UTF-8.
std::u32string FieldText(std::string_view cp437);
std::string Cp437Of(std::u32string_view text);
std::u32string FromUtf8(std::string_view utf8);
std::string Utf8Of(std::u32string_view text);

// The bottom row of the modern screen (row 25 of the 80 x 25 cells): the
// keys of the screen in the menu's colours, capitals highlighted.
void WriteKeyRow(Kivol& k, std::string_view utf8);
