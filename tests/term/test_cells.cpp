// Cells of any character and width, and the modern screen made of them: the
// 80 x 25 cells placed in bands over the cells beneath, and what a change
// of the terminal's size does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp437/cp437.h"
#include "run/kivol.h"
#include "support/modern_screen.h"
#include "term/cells.h"
#include "term/layers.h"
#include "ui/video.h"

namespace {

std::string RowOf(const Cell* row, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    if (row[i].width != 0) AppendUtf8(s, row[i].ch);
  return s;
}

}  // namespace

TEST(Cells, WidthsAreTheTerminalsOwn) {
  struct Case {
    char32_t c;
    int cells;
  } cases[] = {{U'a', 1},     {U'\u00E4', 1}, {U'\u03A3', 1}, {U'\u2500', 1},  // a ä Σ ─
               {U'\u6771', 2}, {U'\u3042', 2}, {U'\U0001F600', 2}, {U'\uFF21', 2},  // 東 あ 😀 Ａ
               {U'\u0301', 0}, {U'\u200B', 0},                                   // a joining accent, a zero-width space
               {U'\x07', -1},  {U'\x7F', -1},  {U'\x9B', -1}};
  for (const Case& c : cases) EXPECT_EQ(CharCells(c.c), c.cells) << std::hex << static_cast<uint32_t>(c.c);
  EXPECT_EQ(TextCells(std::string_view("\xE6\x9D\xB1\xE4\xBA\xAC 2020")), 9);  // 東京 2020
}

TEST(Cells, TextNeverCutInsideACharacter) {
  const std::string text = "A\xE6\x9D\xB1\xE4\xBA\xAC\xF0\x9F\x98\x80Z";  // A東京😀Z: 1+2+2+2+1 cells
  EXPECT_EQ(FitCells(text, 8), text);
  EXPECT_EQ(FitCells(text, 7), text.substr(0, text.size() - 1));
  EXPECT_EQ(FitCells(text, 6), "A\xE6\x9D\xB1\xE4\xBA\xAC");  // the emoji needs two: left out whole
  EXPECT_EQ(FitCells(text, 2), "A");
  std::vector<Cell> row(6);
  EXPECT_EQ(PutText(row.data(), 6, 1, 0x1F, text, 99), 5);
  EXPECT_EQ(RowOf(row.data(), 6), "A\xE6\x9D\xB1\xE4\xBA\xAC ");
  EXPECT_EQ(row[1].width, 2);
  EXPECT_EQ(row[2].width, 0);
  EXPECT_EQ(row[5].ch, U' ');  // the row's last cell stays as it was
  EXPECT_EQ(row[5].attr, 7);
  // Joining marks are left out, bytes that are no UTF-8 show as "?".
  std::vector<Cell> r2(6);
  EXPECT_EQ(PutText(r2.data(), 6, 2, 7, std::string_view("e\xCC\x81x\xFF"), 4), 3);
  EXPECT_EQ(RowOf(r2.data(), 6), " ex?  ");
}

// At 120 x 40: rows 1-2 at the top, 23-25 at the bottom, both reaching across
// in the colours of their last cell; rows 3-22 centred, 20 columns in and
// seven rows down; see-through cells let the cells beneath show.
TEST(ModernScreen, TheScreensCellsPlacedInBands) {
  Kivol k;
  ModernHeadless(k, 120, 40);
  Screen& s = k.term.scr;
  ASSERT_EQ(s.cols, 120);
  ASSERT_EQ(s.rows, 40);
  FastWrite(k, 1, 1, 0x17, "TOP");
  FastWrite(k, 23, 1, 0x30, "MENU" + std::string(76, ' '));
  FastWrite(k, 12, 30, 0x1F, "\xDA\xC4\xBF");  // a frame's corner: its glyphs
  FastWrite(k, 25, 80, 0x4E, " ");
  EXPECT_EQ(FrameText(k, 1, 1, 3), "TOP");
  EXPECT_EQ(FrameText(k, 38, 1, 4), "MENU");
  EXPECT_EQ(FrameAttr(k, 38, 120), 0x30);        // row 23 reaches across
  EXPECT_EQ(FrameAttr(k, 40, 100), 0x4E);        // row 25 at the bottom
  EXPECT_EQ(FrameText(k, 19, 50, 3), "\u250C\u2500\u2510");
  EXPECT_EQ(PlacedRow(s, 12), 19);
  EXPECT_EQ(PlacedCol(s, 12, 30), 50);
  // Beneath: shows where the cells above let it, and outside their 80 columns.
  PutUnder(s, 19, 10, 0x07, std::string("BENEATH"), 20);
  PutUnder(s, 19, 52, 0x07, std::string("X"), 1);
  EXPECT_EQ(FrameText(k, 19, 10, 7), "BENEATH");
  EXPECT_EQ(FrameText(k, 19, 52, 1), "\u2510");  // covered by the corner
  SeeThroughRows(s, 3, 22);
  EXPECT_EQ(FrameText(k, 19, 52, 1), "X");
}

TEST(ModernScreen, AHalfCoveredWideCharacterShowsAsABlank) {
  Kivol k;
  ModernHeadless(k, 80, 25);
  Screen& s = k.term.scr;
  SeeThroughRows(s, 3, 22);
  PutUnder(s, 5, 9, 0x07, std::string("\xE6\x9D\xB1\xE4\xBA\xAC"), 4);  // 東京 in 9-12
  FastWrite(k, 5, 10, 0x70, "#");  // over the right half of 東
  EXPECT_EQ(FrameText(k, 5, 9, 4), " #\xE4\xBA\xAC");
  CellGrid f;
  ComposeFrame(s, f);
  EXPECT_EQ(f.At(5, 9).width, 1);
}

// A resize: the cells beneath are made anew at the new size and every view
// draws again, the lowest first, before the terminal is brought up to date.
TEST(ModernScreen, AResizeHasEveryViewDrawAgainBottomFirst) {
  Kivol k;
  ModernHeadless(k, 100, 30);
  std::vector<std::string> drawn;
  RedrawHook low(k.term, [&] { drawn.push_back("low " + std::to_string(k.term.scr.under.cols)); });
  RedrawHook high(k.term, [&] { drawn.push_back("high " + std::to_string(k.term.scr.under.rows)); });
  const int presents = k.term.headless.presents;
  EXPECT_FALSE(FollowTerminalSize(k.term));  // the same size: nothing
  EXPECT_TRUE(drawn.empty());
  k.term.headless.cols = 200;
  k.term.headless.rows = 60;
  EXPECT_TRUE(FollowTerminalSize(k.term));
  EXPECT_EQ(drawn, (std::vector<std::string>{"low 200", "high 60"}));
  EXPECT_EQ(k.term.scr.under.cols * k.term.scr.under.rows, 200 * 60);
  EXPECT_GT(k.term.headless.presents, presents);
  // Smaller than 80 x 25 is laid out as 80 x 25 (the terminal shows its notice).
  k.term.headless.cols = 60;
  k.term.headless.rows = 20;
  EXPECT_TRUE(FollowTerminalSize(k.term));
  EXPECT_EQ(k.term.scr.cols, 80);
  EXPECT_EQ(k.term.scr.rows, 25);
}

// The classic screen keeps code page 437 bytes; the modern one their glyphs,
// which the byte copies of the screen give back as bytes.
TEST(ModernScreen, BytesOfTheScreensGoInAsGlyphsAndComeBack) {
  Kivol classic;
  FastWrite(classic, 3, 3, 0x17, "\xDA\x82");
  EXPECT_EQ(CellAt(classic.term.scr, 3, 3).ch, 0xDAu);
  Kivol k;
  ModernHeadless(k, 80, 25);
  FastWrite(k, 3, 3, 0x17, "\xDA\x82");
  EXPECT_EQ(CellAt(k.term.scr, 3, 3).ch, U'\u250C');
  EXPECT_EQ(CellAt(k.term.scr, 3, 4).ch, U'\u00E9');
  uint8_t saved[4];
  SaveScreenRect(k, 3, 3, 1, 2, saved);
  EXPECT_EQ(saved[0], 0xDA);
  EXPECT_EQ(saved[2], 0x82);
  PutOnScreen(k.term.scr, 4, 1, 7, std::string("\xE6\x9D\xB1"), 2);  // 東: no byte of the code page
  SaveScreenRect(k, 4, 1, 1, 1, saved);
  EXPECT_EQ(saved[0], '?');
}
