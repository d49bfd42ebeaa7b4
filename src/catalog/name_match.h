// Real names matched as people search for them: case-blind and accent-blind
// (a pattern "ubersicht" finds "Übersicht", "αντιγραφο" finds "ΑΝΤΊΓΡΑΦΟ",
// "strasse" finds "Straße"), the same whatever Unicode form the medium wrote
// (a decomposed "é" of a Mac medium is the composed one), with shell-style
// patterns: "*" any run, "?" any one character, "[...]" a class ("[!...]"
// or "[^...]" outside it), "\" taking the next character as it is.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// The text as matching sees it: composed (NFC), letters without the accents
// of Latin, Greek and Cyrillic script, case-folded (ß as ss, final sigma as
// sigma); other characters (kana and their voicing marks, Hangul, CJK) as
// they are. Bytes that are not UTF-8 pass as themselves.
std::u32string FoldName(std::string_view utf8);
// A name as duplicates compares names: composed and case-folded, accents kept.
std::u32string CaseFoldedName(std::string_view utf8);
// FoldName as UTF-8, the form the trigram index of a database catalog holds.
std::string FoldNameUtf8(std::string_view utf8);

struct NameGlob {
  std::u32string pattern;  // folded
  // The longest literal run when it is ASCII: a name of ASCII alone that
  // lacks it cannot match, and is passed over without folding.
  std::string mustHave;
  explicit NameGlob(std::string_view glob);
  bool Matches(std::string_view utf8Name) const;
  bool MatchesFolded(std::u32string_view name) const;
  // Every trigram (three folded characters) of every literal run of three
  // or more characters, in UTF-8, without repeats: a name the pattern
  // matches holds them all. Empty when the pattern has no such run.
  std::vector<std::string> Trigrams() const;
};
