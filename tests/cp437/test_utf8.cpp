// The UTF-8 decoder: well-formed sequences as RFC 3629 defines them, and
// nothing else taken for a character.
#include <gtest/gtest.h>

#include <string>

#include "cp437/cp437.h"

TEST(Utf8, DecodesWellFormedSequencesOnly) {
  struct {
    std::string bytes;
    size_t length;  // 0: no character begins here
    char32_t cp;
  } cases[] = {
      {"A", 1, U'A'},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      // Overlong forms: C0h and C1h lead nothing, nor E0h or F0h before a
      // too small second byte.
      {"\xC0\xBB", 0, 0},
      {"\xC1\xBB", 0, 0},
      {"\xC0\x80", 0, 0},
      {"\xE0\x80\xAF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x80\x80\xAF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      // Surrogates, and what lies beyond U+10FFFF.
      {"\xED\xA0\x80", 0, 0},
      {"\xED\xBF\xBF", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xF7\xBF\xBF\xBF", 0, 0},
      {"\xF8\x88\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      // Cut short, a stray continuation byte, a lead byte without its tail.
      {"\xC3", 0, 0},
      {"\xE2\x98", 0, 0},
      {"\x80", 0, 0},
      {"\xC3\x41", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    const size_t n = NextUtf8(c.bytes, 0, cp);
    EXPECT_EQ(n, c.length) << testing::PrintToString(c.bytes);
    if (n) {
      EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.bytes);
    }
  }
}

TEST(Utf8, TextThatIsNotUtf8PassesAsItsBytes) {
  // EUC-JP bytes: C1h BBh is no "{", and each byte stays itself.
  std::string out;
  EXPECT_TRUE(Utf8ToCp437("\xC1\xBB", out));
  EXPECT_EQ(out, "\xC1\xBB");
  EXPECT_TRUE(Utf8ToCp437("caf\xC3\xA9", out));
  EXPECT_EQ(out, "caf\x82");
}
