// PC cell attributes on curses colours.
#include <gtest/gtest.h>

#include <set>

#include "term/attr.h"

namespace {

TEST(TermAttr, PcColoursOnCursesColours) {
  // black, blue, green, cyan, red, magenta, brown, light grey
  const short want[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(PcToCursesColor(pc), want[pc]) << pc;
}

TEST(TermAttr, AttributesPerTerminal) {
  struct Case {
    uint8_t attr;
    int colors;
    TermColor want;
  };
  const Case cases[] = {
      // 16 colours and more: bright foregrounds are colours 8-15.
      {0x07, 256, {7, 0, false, false, false}},
      {0x1F, 256, {15, 4, false, false, false}},  // white on blue
      {0x3E, 256, {11, 6, false, false, false}},  // yellow on cyan
      {0x3A, 16, {10, 6, false, false, false}},   // light green on cyan
      {0x4C, 256, {9, 1, false, false, false}},   // light red on red
      {0x08, 256, {8, 0, false, false, false}},   // dark grey
      {0x8C, 256, {9, 0, false, true, false}},    // blinking light red
      {0xF1, 256, {4, 7, false, true, false}},    // blink bit, background 7
      // 8 colours: bright is bold.
      {0x3E, 8, {3, 6, true, false, false}},
      {0x17, 8, {7, 4, false, false, false}},
      {0x9A, 8, {2, 4, true, true, false}},
      // No colours: light backgrounds in reverse, bright in bold.
      {0x70, 0, {7, 0, false, false, true}},
      {0x0F, 0, {7, 0, true, false, false}},
      {0x07, 0, {7, 0, false, false, false}},
  };
  for (const Case& c : cases) {
    TermColor got = MapAttr(c.attr, c.colors);
    EXPECT_EQ(got.fg, c.want.fg) << std::hex << int(c.attr) << " colors " << std::dec << c.colors;
    EXPECT_EQ(got.bg, c.want.bg) << std::hex << int(c.attr);
    EXPECT_EQ(got.bold, c.want.bold) << std::hex << int(c.attr);
    EXPECT_EQ(got.blink, c.want.blink) << std::hex << int(c.attr);
    EXPECT_EQ(got.reverse, c.want.reverse) << std::hex << int(c.attr);
  }
}

// Every foreground/background combination gets its own pair within the
// pairs the terminal offers, and white on black is the terminal's pair 0.
TEST(TermAttr, PairsAreDistinctAndInRange) {
  for (int palette : {8, 16}) {
    std::set<short> seen;
    for (short bg = 0; bg < 8; ++bg)
      for (short fg = 0; fg < palette; ++fg) {
        short p = PairFor(fg, bg, palette);
        EXPECT_GE(p, 0);
        EXPECT_LT(p, palette * 8);
        EXPECT_TRUE(seen.insert(p).second) << "fg " << fg << " bg " << bg;
      }
    EXPECT_EQ(PairFor(7, 0, palette), 0);
  }
}

// Each of the 256 attributes is shown distinctly on a 16-colour terminal.
TEST(TermAttr, NoTwoAttributesLookAlike) {
  std::set<std::tuple<short, short, bool>> seen;
  for (int a = 0; a < 256; ++a) {
    TermColor t = MapAttr(static_cast<uint8_t>(a), 256);
    EXPECT_TRUE(seen.insert({t.fg, t.bg, t.blink}).second) << a;
  }
}

}  // namespace
