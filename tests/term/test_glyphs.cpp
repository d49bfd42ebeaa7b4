// Code page 437 on the terminal: glyphs, the way back from typed
// characters, and the stand-ins of terminals without UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>

#include "cp437/cp437.h"
#include "term/glyphs.h"

namespace {

TEST(Cp437, GlyphsOfControlCodesAndSpotChecks) {
  // Bytes 0x00 and 0x20 both give a plain space, while 0xFF gives the no-break space U+00A0 and so
  // stays distinct from them.
  struct { uint8_t b; char32_t cp; } const spots[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'},
      {0x07, U'\u2022'}, {0x08, U'\u25D8'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'},
      {0x10, U'\u25BA'}, {0x13, U'\u203C'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},
      {0x7F, U'\u2302'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xC4, U'\u2500'},
      {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDA, U'\u250C'}, {0xD9, U'\u2518'},
      {0xDB, U'\u2588'}, {0xAE, U'\u00AB'}, {0xAF, U'\u00BB'}, {0xFF, U'\u00A0'},
  };
  for (auto s : spots) EXPECT_EQ(Cp437ToUnicode(s.b), s.cp) << std::hex << int(s.b);
}

TEST(Cp437, NoByteReachesTheTerminalAsAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    // Two ranges are ruled out: below 0x20, and 0x7F through 0x9F, which holds DEL and the C1
    // controls. U+00A0, the glyph of 0xFF, lies just past the second.
    EXPECT_GE(cp, 0x20u) << b;
    EXPECT_FALSE(cp >= 0x7F && cp <= 0x9F) << b;
  }
}

// The upper half as the C library's own IBM437 converter has it.
TEST(Cp437, UpperHalfAgreesWithTheCLibrary) {
  // iconv_open takes the target encoding first. Naming the byte order keeps a byte order mark out
  // of the output, which has room for one character only.
  iconv_t cd = iconv_open("UTF-32LE", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter in this C library";
  for (int b = 0x80; b < 0x100; ++b) {
    char in = static_cast<char>(b);
    uint8_t out[4] = {};
    // iconv moves both pointers and counts both lengths down, so each pass sets them up afresh.
    char* ip = &in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = 4;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
    // Puts the little-endian bytes together: 0x82 comes out as E9 00 00 00 and gives U+00E9. The
    // cast keeps a top byte shifted by 24 out of signed int.
    char32_t want = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(b)), want) << std::hex << b;
  }
  iconv_close(cd);
}

TEST(Cp437, EveryGlyphLeadsBackToItsByte) {
  // Starts at 1 because byte 0 shares its space with 0x20, and the way back can give only one of
  // them.
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), b) << b;
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);  // euro sign
  EXPECT_EQ(UnicodeToCp437(U'\u00E8'), 0x8A);
  // Several characters may lead to one byte: 0xE1 has U+00DF as its own glyph, yet beta arrives
  // there too.
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1);  // beta typed for sharp s
}

TEST(Cp437, LineDrawingUsesTheAlternateCharacterSet) {
  // Single and double lines share the alternate set's shapes.
  struct { uint8_t b; char key; } const shapes[] = {
      {0xDA, 'l'}, {0xC9, 'l'}, {0xBF, 'k'}, {0xBB, 'k'}, {0xC0, 'm'}, {0xC8, 'm'},
      {0xD9, 'j'}, {0xBC, 'j'}, {0xC4, 'q'}, {0xCD, 'q'}, {0xB3, 'x'}, {0xBA, 'x'},
      {0xC3, 't'}, {0xCC, 't'}, {0xB4, 'u'}, {0xB9, 'u'}, {0xC2, 'w'}, {0xCB, 'w'},
      {0xC1, 'v'}, {0xCA, 'v'}, {0xC5, 'n'}, {0xCE, 'n'}, {0xD5, 'l'}, {0xBD, 'j'},
      {0xB1, 'a'}, {0xDB, '0'},
  };
  for (auto s : shapes) EXPECT_EQ(Cp437AcsKey(s.b), s.key) << std::hex << int(s.b);
  // Every box-drawing glyph (U+2500-257F) has one.
  for (int b = 0; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    // The shade 0xB1 (U+2592) and the block 0xDB (U+2588) lie outside this range, so only the
    // table above checks them.
    if (cp >= 0x2500 && cp <= 0x257F) {
      EXPECT_NE(Cp437AcsKey(static_cast<uint8_t>(b)), 0) << b;
    }
  }
  EXPECT_EQ(Cp437AcsKey('A'), 0);
  EXPECT_EQ(Cp437AcsKey(0x82), 0);
}

TEST(Cp437, AsciiStandInsArePrintable) {
  for (int b = 0; b < 256; ++b) {
    char c = Cp437Ascii(static_cast<uint8_t>(b));
    // Where char is signed, a byte from 0x80 up handed back unchanged would be negative and fail
    // the lower bound.
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(c, b);
    }
  }
  const struct { uint8_t b; char c; } spots[] = {
      {0x80, 'C'}, {0x81, 'u'}, {0x8E, 'A'}, {0x99, 'O'}, {0xA4, 'n'}, {0xA5, 'N'},
      {0x1A, '>'}, {0x1B, '<'}, {0xCD, '='}, {0xC4, '-'}, {0xB3, '|'}, {0xFF, ' '},
  };
  for (auto s : spots) EXPECT_EQ(Cp437Ascii(s.b), s.c) << std::hex << int(s.b);
}

}  // namespace
