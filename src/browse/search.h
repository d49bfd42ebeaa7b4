// Find and Next-find over a View level's list.
#pragma once
#include <functional>
#include <string_view>
#include <vector>

#include "browse/list_box.h"
struct Kivol;
int FindDialog(Kivol& k, const EntryList& list, int position);
int SearchList(Kivol& k, const EntryList& list, int start, char kind);
// The same with a test of each entry of its own in place of the 8.3 name's,
// the comment's or the free space's (a Find that also matches real names).
int SearchList(Kivol& k, const EntryList& list, int start, char kind,
               const std::function<bool(CatEntryPtr)>& matches);
// The free-space amount as typed: optional leading blanks, an optional sign,
// digits, an optional fraction and exponent, nothing after. False when the
// text is not such a number (an empty text is not).
bool ParseFreeSpace(std::string_view text, double& value);

// A file-name mask prepared once for a scan over many names. A mask that the
// name begins with matches; otherwise "?" stands for any one character and
// "*" for any run, but only while at least one character of the name is left
// where the "*" is reached. Characters compare exactly: bytes of the code
// page, or whole characters of a real name (char32_t). The text must
// outlive it.
template <class C>
struct BasicSearchMask {
  std::basic_string_view<C> text;
  std::vector<std::basic_string_view<C>> segments;  // the parts between the stars
  explicit BasicSearchMask(std::basic_string_view<C> mask);
  bool Matches(std::basic_string_view<C> name) const;
};
using SearchMask = BasicSearchMask<char>;
using RealNameMask = BasicSearchMask<char32_t>;

// The test a Find makes of one entry: kind F the name against the mask, C
// the mask's text in the upper-cased comment, S the free space of a volume
// or directory above wanted.
bool EntryMatches(const CatEntry& e, char kind, const SearchMask& mask, double wanted);
// The C and S tests on an entry's fields (comment: none when !hasComment).
bool CommentMatches(bool hasComment, std::string_view comment, const SearchMask& mask);
bool SpaceMatches(uint8_t attr, double size, double wanted);
