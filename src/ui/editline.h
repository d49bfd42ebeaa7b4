// The line editor and the string helpers every screen uses.
#pragma once
#include <string>
#include <string_view>

#include "term/keyboard.h"  // FlushKeyboard, ReadKeyRaw

struct Kivol;

// Edits value in place at the cursor; one row for maxLen up to 40, two rows
// of 40 above. Sets k.ui.EditExitKey to 13, 27, 1 (PgUp) or 2 (PgDn); on Esc
// the value becomes the one-character text ESC.
void EditLine(Kivol& k, std::string& value, int maxLen);
unsigned char EditExitKey(const Kivol& k);

// Reads keys until ESC or one of the wanted capitals comes (letters are
// taken in either case); an extended key is passed over whole, so that its
// scan code is never taken for a letter.
unsigned char ReadChoice(Kivol& k, std::string_view wanted);

std::string UpperCase(std::string_view text);
std::string PadRight(std::string_view text, int width);
std::string PadLeft(std::string_view text, int width);
// A text cut to a capacity, as every fixed-capacity text of the system is.
inline std::string Cut(std::string_view text, size_t cap) {
  return std::string(text.substr(0, text.size() < cap ? text.size() : cap));
}
