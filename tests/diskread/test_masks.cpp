/*
 * Pins down which file names a read accepts: how a wildcard mask matches a name, how the include
 * and exclude lists combine, and when a name counts as an archive. The tables give hand-picked
 * cases, while the last test compares MatchMask with Step and ByTheRules, a plain recursive
 * statement of the same rules, on random texts. PassesMasks and IsArchiveName take their settings
 * from a fresh Kivol, which a test changes before it asks.
 */
#include <gtest/gtest.h>

#include <random>

#include "diskread/walk.h"
#include "run/kivol.h"

TEST(MatchMask, Table) {
  struct { const char* mask; const char* name; bool match; } cases[] = {
      {"ABC*", "ABC", false},        // "*" needs a character left
      {"ABC*", "ABCD", true},
      {"*.*", "README", false},
      {"*.*", "PROG.EXE", true},
      {"*.*", ".", false},           // nothing left for the last "*"
      {"READ", "README.TXT", true},  // prefix rule
      {"X.C", "X.COM", true},
      {"", "ANYTHING", true},
      {"", "", true},
      {"            ", "README.TXT", false},  // a slot of blanks
      {"*", "", false},
      {"*", "A", true},
      {"?", "", false},
      {"?", "AB", false},            // exactly one character
      {"A?C", "ABC", true},
      {"A?C", "AC", false},
      {"*.COM", "PROG.COM", true},
      {"*.COM", "PROG.EXE", false},
      {"*.COM", "A.COM.BAK", false},
      {"*X*", "AXB", true},
      {"*X*", "AX", false},          // nothing left for the second "*"
      {"a*", "ABC", false},          // no folding of case
      {"*.TXT", "NOTES.TXT", true},
      {"**", "A", true},             // the second "*" stands for nothing
      {"**", "AB", true},
      {"??", "A", false},
      {"PROG.EXE", "PROG.EX", false},
  };
  for (auto& c : cases)
    EXPECT_EQ(MatchMask(c.mask, c.name), c.match) << "'" << c.mask << "' vs '" << c.name << "'";
}

TEST(MatchMask, DeepMaskOnLongName) {
  // Eighty characters of mask and name: the matcher works in place.
  std::string mask(40, '*');
  // The forty "?" take exactly forty of the eighty characters and the forty "*" share the rest, so
  // this matches. The second mask fails only for its "Q", which a matcher trying every split of 79
  // stars would take far too long to find out.
  mask += std::string(40, '?');
  EXPECT_TRUE(MatchMask(mask, std::string(80, 'Z')));
  EXPECT_FALSE(MatchMask(std::string(79, '*') + "Q", std::string(80, 'Z')));
}

TEST(PassesMasks, Table) {
  struct {
    bool inc, exc;
    const char* incMask;  // slot 1 (others blank) or "built-in"
    const char* excMask;  // slot 1
    const char* name;
    bool passes;
  } cases[] = {
      {false, false, "*.COM", "*.BAK", "OLD.BAK", true},
      {true, true, "*.*", "*.BAK", "OLD.BAK", true},    // exclusions not consulted
      {false, true, "*.*", "*.BAK", "OLD.BAK", false},
      {false, true, "*.*", "*.BAK", "NEW.TXT", true},
      {true, false, "built-in", "", "README", false},
      {true, false, "built-in", "", "PROG.COM", true},
      {true, false, "built-in", "", "FILES.ARC", true},
      {true, false, "built-in", "", "PIC.GIF", false},
      {false, true, "", "            ", "ANY.TXT", true},  // blank slots exclude nothing
  };
  for (auto& c : cases) {
    Kivol k;
    Defaults& d = k.set.def;
    d.IncludeActive = c.inc;
    d.ExcludeActive = c.exc;
    if (std::string(c.incMask) != "built-in") {
      // Unused slots get twelve blanks, not an empty text, because MatchMask lets an empty mask
      // match every name. "built-in" skips this and keeps the list a new Kivol starts with.
      for (int s = 1; s <= 9; ++s) d.IncludeList[s] = std::string(12, ' ');
      d.IncludeList[1] = c.incMask;
    }
    for (int s = 1; s <= 9; ++s) d.ExcludeList[s] = std::string(12, ' ');
    d.ExcludeList[1] = c.excMask;
    EXPECT_EQ(PassesMasks(k, c.name), c.passes) << c.name << " inc=" << c.inc << " exc=" << c.exc;
  }
}

TEST(PassesMasks, LaterSlotsCount) {
  Kivol k;
  k.set.def.ExcludeActive = true;
  // Slot 9 is the last one the tables fill, so a search that stops early would let A.TMP through.
  k.set.def.ExcludeList[9] = "*.TMP";
  EXPECT_FALSE(PassesMasks(k, "A.TMP"));
  EXPECT_TRUE(PassesMasks(k, "A.TXT"));
}

TEST(IsArchiveName, SwitchAndText) {
  Kivol k;
  EXPECT_TRUE(IsArchiveName(k, "DATA.ARC"));
  EXPECT_TRUE(IsArchiveName(k, "X.ARCX"));      // ".ARC" anywhere
  EXPECT_FALSE(IsArchiveName(k, "DATA.arc"));   // upper case only
  EXPECT_FALSE(IsArchiveName(k, "ARCHIVE"));
  k.set.def.ArchiveRead = false;
  EXPECT_FALSE(IsArchiveName(k, "DATA.ARC"));
}

namespace {
// The matcher as its rules read, one step at a time (exponential; small cases only).
bool Step(const std::string& m, size_t i, const std::string& n, size_t j) {
  // Once either text runs out, only both running out together is a match. This is why "*" fails at
  // the end of a name: for "*X*" and "AX" the second star is reached with j = 2 and fails before
  // its loop starts.
  if (i >= m.size() || j >= n.size()) return i >= m.size() && j >= n.size();
  if (m[i] == '*') {
    // k starts at j, so a star may also stand for nothing, as long as a character is left when it
    // is reached.
    for (size_t k = j; k <= n.size(); ++k)
      if (Step(m, i + 1, n, k)) return true;
    return false;
  }
  if (m[i] == '?' || m[i] == n[j]) return Step(m, i + 1, n, j + 1);
  return false;
}
bool ByTheRules(const std::string& m, const std::string& n) {
  // The prefix test compares literally, wildcards included. A mask longer than the name never
  // equals the shortened text, so "PROG.EXE" does not accept "PROG.EX".
  return n.compare(0, m.size(), m) == 0 || Step(m, 0, n, 0);
}
}  // namespace

TEST(MatchMask, AgreesWithTheStepRulesOnRandomTexts) {
  // The fixed seed draws the same texts on every run, so a mismatch can be repeated.
  std::mt19937 rng(3);
  const char maskChars[] = "*?AB.";
  const char nameChars[] = "AB.";
  for (int t = 0; t < 20000; ++t) {
    std::string m, n;
    // Lengths stay at 0 to 6 here and 0 to 7 for names, which keeps Step affordable and still
    // covers empty texts.
    for (int i = rng() % 7; i > 0; --i) m += maskChars[rng() % 5];
    for (int i = rng() % 8; i > 0; --i) n += nameChars[rng() % 3];
    ASSERT_EQ(MatchMask(m, n), ByTheRules(m, n)) << "'" << m << "' vs '" << n << "'";
  }
}
