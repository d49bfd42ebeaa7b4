// Real file names (a host name, a long name, a CD's or an archive's own
// name) kept as comments beside the 8.3 names, when the user asks for it.
#pragma once
#include <string>
#include <string_view>

#include "catalog/tree.h"

struct Kivol;

// The comment that records realName (UTF-8) for an entry named shortName:
// its code page 437 text, "?" for a character the code page lacks (or a
// control character), cut to 80. Empty when the real name is the 8.3 name
// but for the case of its letters.
std::string RealNameComment(std::string_view shortName, std::string_view realName);

// Gives a new entry of the volume being read its real name as its comment
// when the long-name setting is on and the name calls for one.
void NoteRealName(Kivol& k, CatEntryPtr e, std::string_view realName);

// Whether a comment that an update finds on a catalogued entry reads as a
// real name recorded for shortName (rather than the user's own words): it
// is not the 8.3 name itself, it has the same extension, and its letters
// and digits begin with those of the name's stem up to a "~".
bool LooksLikeRealName(std::string_view comment, std::string_view shortName);
