// The "/" filter of a level: every entry's 8.3 name and real name, folded to
// small letters, in one text, so that a key typed into the filter is one
// pass over it (or over the entries the text before it let through).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/entry_list.h"

struct FilterIndex {
  bool made = false;
  // Names in code page 437 (a text catalog's), or in UTF-8 (a catalog that
  // keeps real names as the media have them).
  bool unicode = false;
  // Per list entry: its folded names, each ended by "\n"; entry i (0-based)
  // is text[starts[i], starts[i + 1]).
  std::string text;
  std::vector<uint32_t> starts;
};

// Makes the index of list (once; later calls do nothing), of the names as
// the catalog keeps them (index.unicode says how).
void MakeFilterIndex(FilterIndex& index, const CatalogState& cat, const EntryList& list);
// The needle for typed UTF-8 text, folded as the index is; false when the
// text holds a character no name of the catalog can hold (it then finds
// nothing).
bool FoldedNeedle(const FilterIndex& index, std::string_view utf8, std::string& needle);
// UTF-8 text with small letters for capitals, as the C library knows them.
std::string FoldUtf8(std::string_view utf8);
// The real name of e so folded, appended to out (what Sort orders by).
void AppendFoldedRealName(std::string& out, const CatalogState& cat, CatEntryPtr e);
// The list positions (1-based, in order) whose names hold needle; from
// among `within` when it is given (a narrowing filter), else all.
std::vector<int> MatchingPositions(const FilterIndex& index, std::string_view needle,
                                   const std::vector<int>* within);
// A character folded as names are for finding them: small letters for
// capitals, in code page 437 (a byte).
uint8_t FoldByte(uint8_t b);
