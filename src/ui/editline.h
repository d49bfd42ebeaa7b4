// The line editor: a field typed into on the cell screen.
#pragma once
#include <string>
#include <string_view>

#include "cp437/text.h"  // Cut, PadRight: the field's texts
#include "term/keyboard.h"  // FlushKeyboard, ReadTypedOrPasted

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

