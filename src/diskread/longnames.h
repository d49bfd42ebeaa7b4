// Real file names (a host name, a long name, a CD's or an archive's own
// name) kept as comments beside the 8.3 names, when the user asks for it.
#pragma once
#include <string>
#include <string_view>

#include "catalog/real_names.h"  // LooksLikeRealName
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
