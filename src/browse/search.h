// Find and Next-find over a View level's list.
#pragma once
#include <string_view>

#include "browse/entrylist.h"
struct Kivol;
int FindDialog(Kivol& k, const EntryList& list, int position);
int SearchList(Kivol& k, const EntryList& list, int start, char kind);
// The free-space amount as typed: optional leading blanks, an optional sign,
// digits, an optional fraction and exponent, nothing after. False when the
// text is not such a number (an empty text is not).
bool ParseFreeSpace(std::string_view text, double& value);
