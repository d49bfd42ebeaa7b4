/*
 * Checks the basic screen output: menu lines, messages, direct cell writes, saved rectangles and
 * the scrolling text window, plus the string padding helpers. Tests write known text into a
 * Kivol's screen, run one primitive and read back characters and attributes, including cells just
 * outside the target. Argument order differs between calls: FastWrite takes row before column,
 * while WriteMenuLine and SetTextWindow take column before row.
 */
#include <gtest/gtest.h>

#include "support/screen_test.h"
#include "cp437/text.h"
#include "ui/primitives.h"
#include "ui/video.h"

TEST(MenuLine, HighlightsCapitalsAndBlanksToEnd) {
  Kivol k;
  // Filling the row with x in another attribute makes both the blanked tail and the untouched left
  // part visible.
  FastWrite(k, 24, 1, 0x70, std::string(80, 'x'));
  WriteMenuLine(k, 65, 24, "<ESC> to exit");
  EXPECT_EQ(ScrText(k, 24, 65, 16), "<ESC> to exit   ");
  for (int c = 65; c <= 69; ++c) EXPECT_EQ(ScrAttr(k, 24, c), HighlightAttr(k)) << c;
  EXPECT_EQ(ScrAttr(k, 24, 70), MenuAttr(k));
  EXPECT_EQ(ScrAttr(k, 24, 80), MenuAttr(k));
  EXPECT_EQ(ScrText(k, 24, 1, 3), "xxx");  // left of the line untouched
  EXPECT_EQ(WhereCol(k.term), 78);
}

TEST(MenuLine, EmptyLineBlanksWholeRowInMenuBackground) {
  Kivol k;
  FastWrite(k, 23, 1, 7, std::string(80, 'x'));
  WriteMenuLine(k, 1, 23, "");
  EXPECT_EQ(ScrText(k, 23), std::string(80, ' '));
  EXPECT_EQ(ScrAttr(k, 23, 1) >> 4, k.set.def.Colors[MenuBackground]);
}

// The message has 36 characters, so (80 - 36) / 2 = 22 blanks stand on either side and the text
// starts at column 23.
TEST(ShowMessage, CentresAndWaitsWithoutTakingKey) {
  Kivol k;
  k.Script(Keys().key('Q'));
  TooLittleMemory(k);
  std::string row = ScrText(k, 23);
  EXPECT_EQ(row, std::string(22, ' ') + "TOO LITTLE MEMORY FOR THIS OPERATION" + std::string(22, ' '));
  EXPECT_EQ(ScrText(k, 24, 21, 33), "    press any key to continue ...");
  EXPECT_EQ(ScrAttr(k, 23, 23), HighlightAttr(k));
  EXPECT_EQ(ReadKey(k.term), 'Q');  // the key is still waiting for the caller
}

TEST(ShowMemFree, BlinksBelowTenThousand) {
  Kivol k;
  k.heap.budget = 10000;
  ShowMemFree(k);
  EXPECT_EQ(ScrText(k, 2, 60, 19), "Mem Free: 10000    ");
  EXPECT_EQ(ScrAttr(k, 2, 70), ScreenAttr(k));
  // One used byte drops the free amount from 10000 to 9999, which switches to 0x8C: the blink bit
  // 0x80 plus colour 12. The trailing blanks wipe the fifth digit of the earlier number.
  k.heap.used = 1;
  ShowMemFree(k);
  EXPECT_EQ(ScrText(k, 2, 70, 8), "9999    ");
  EXPECT_EQ(ScrAttr(k, 2, 70), 0x8C);
  // A nine-digit budget stays on row 2.
  k.heap.budget = 268435456; k.heap.used = 0;
  FastWrite(k, 3, 1, 7, "ab");
  ShowMemFree(k);
  EXPECT_EQ(ScrText(k, 2, 70, 11), "268435456  ");
  EXPECT_EQ(ScrText(k, 3, 1, 2), "ab");
}

TEST(FastWrite, WrapsAndKeepsAttributesForMinusOne) {
  Kivol k;
  FastWrite(k, 1, 79, 0x1F, "ABC");
  EXPECT_EQ(ScrText(k, 1, 79, 2), "AB");
  EXPECT_EQ(ScrText(k, 2, 1, 1), "C");
  // Writing goes on after the C at row 2, column 1; attribute -1 leaves the cell's own 7 in place.
  FastWriteNext(k, -1, "D");
  EXPECT_EQ(ScrText(k, 2, 2, 1), "D");
  EXPECT_EQ(ScrAttr(k, 2, 2), 7);
  // 30 characters centred in 80 columns leave 25 before them, so the text starts at column 26.
  FastWriteCentered(k, 1, 1, 80, 0x0C, "Type <EXIT> to return to Kivol");
  EXPECT_EQ(ScrText(k, 1, 26, 4), "Type");
  FastWrite(k, 25, 80, 7, "XYZ");  // nothing past the last cell
  EXPECT_EQ(ScrText(k, 25, 80, 1), "X");
}

TEST(ScreenRect, SaveAndRestoreRunsThatWrap) {
  Kivol k;
  for (int r = 1; r <= 25; ++r) FastWrite(k, r, 1, r, std::string(80, static_cast<char>('A' + r % 26)));
  uint8_t buf[4000];
  // The last argument is a run length of 79 cells: 36 from column 45 to 80, then 43 on the next
  // row.
  SaveScreenRect(k, 3, 45, 18, 79, buf);
  Kivol k2;
  RestoreScreenRect(k2, 3, 45, 18, 79, buf);
  // Run 0 starts at (45,3) and wraps to (43,4).
  EXPECT_EQ(CellAt(k2.term.scr, 3, 45), CellAt(k.term.scr, 3, 45));
  EXPECT_EQ(CellAt(k2.term.scr, 4, 43), CellAt(k.term.scr, 4, 43));
  EXPECT_EQ(CellAt(k2.term.scr, 3, 44).ch, ' ');
}

TEST(Console, WindowClearsAndRow25Untouched) {
  Kivol k;
  FastWrite(k, 25, 1, 0x4F, "status");
  SetTextBackground(k.term, 1);
  SetTextColor(k.term, 10 + 128);
  EXPECT_EQ(k.term.scr.textAttr, 0x80 | 0x10 | 10);
  SetTextWindow(k.term, 1, 1, 80, 25);  // refused: row 25 is not in the text window
  ClearTextWindow(k.term);
  EXPECT_EQ(ScrText(k, 25, 1, 6), "status");
  SetTextWindow(k.term, 35, 11, 74, 12);
  MoveCursor(k.term, 1, 1);
  // 85 characters fill both 40-column rows, and the last 5 scroll the window up one row.
  WriteText(k.term, std::string(85, 'z'));
  EXPECT_EQ(ScrText(k, 11, 35, 40), std::string(40, 'z'));
  EXPECT_EQ(ScrText(k, 12, 35, 5), "zzzzz");
  EXPECT_EQ(ScrText(k, 12, 40, 1), " ");
  WriteText(k.term, std::string(40, 'y'));  // scrolls inside the window
  EXPECT_EQ(ScrText(k, 11, 35, 5), "zzzzz");
  EXPECT_EQ(ScrText(k, 12, 75, 1), " ");
}

// PadRight cuts as well as pads and stops at 80 characters, whereas PadLeft returns a longer
// string whole. UpperCase leaves the byte 0x82 as it is.
TEST(StringHelpers, PadAndUpper) {
  EXPECT_EQ(PadRight("ABC", 5), "ABC  ");
  EXPECT_EQ(PadRight("ABCDEF", 4), "ABCD");
  EXPECT_EQ(PadRight("A", 0), "");
  EXPECT_EQ(PadRight("", 100).size(), 80u);
  EXPECT_EQ(PadLeft("7", 3), "  7");
  EXPECT_EQ(PadLeft("ABCD", 3), "ABCD");
  EXPECT_EQ(UpperCase("ab1-\x82z"), "AB1-\x82Z");
}
