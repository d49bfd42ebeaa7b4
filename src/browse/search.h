// Find and Next-find over a View level's list.
#pragma once
#include <string_view>
#include <vector>

#include "browse/list_box.h"
struct Kivol;
int FindDialog(Kivol& k, const EntryList& list, int position);
int SearchList(Kivol& k, const EntryList& list, int start, char kind);
// The free-space amount as typed: optional leading blanks, an optional sign,
// digits, an optional fraction and exponent, nothing after. False when the
// text is not such a number (an empty text is not).
bool ParseFreeSpace(std::string_view text, double& value);

// A file-name mask prepared once for a scan over many names. A mask that the
// name begins with matches; otherwise "?" stands for any one character and
// "*" for any run, but only while at least one character of the name is left
// where the "*" is reached. Bytes compare exactly. The text must outlive it.
struct SearchMask {
  std::string_view text;
  std::vector<std::string_view> segments;  // the parts between the stars
  explicit SearchMask(std::string_view mask);
  bool Matches(std::string_view name) const;
};

// The test a Find makes of one entry: kind F the name against the mask, C
// the mask's text in the upper-cased comment, S the free space of a volume
// or directory above wanted.
bool EntryMatches(const CatEntry& e, char kind, const SearchMask& mask, double wanted);
// The C and S tests on an entry's fields (comment: none when !hasComment).
bool CommentMatches(bool hasComment, std::string_view comment, const SearchMask& mask);
bool SpaceMatches(uint8_t attr, double size, double wanted);
