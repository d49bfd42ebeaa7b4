/*
 * Checks windows drawn over a patterned screen, and the saved blocks that bring the covered cells
 * back. OpenWindow stores the screen in a ScreenSave and charges its bytes to the Kivol's heap
 * budget; CloseWindow, RestoreAndFree or the end of the block's scope returns them. Tests
 * therefore compare both the cells and heap.used with copies taken beforehand. Window, frame and
 * fill calls take top, bottom, left, right, while SaveArea, RestoreArea and WriteAt put the column
 * before the row.
 */
#include <gtest/gtest.h>

#include "dos/runerror.h"
#include "support/screen_test.h"
#include "ui/window.h"

namespace {

// Every cell different in character and attribute, so that a cell copied
// to the wrong place or left out shows.
void FillPattern(Kivol& k) {
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c) {
      // The remainder keeps characters between '!' and 'z', so no pattern cell is a blank that
      // could pass for a cleared one.
      CellAt(k.term.scr, r, c).ch = static_cast<uint8_t>('!' + (r * 7 + c) % 90);
      CellAt(k.term.scr, r, c).attr = static_cast<uint8_t>((r * 13 + c * 5) & 0xFF);
    }
}

// Compares characters and attributes only; cursor position and text window are not part of the
// result.
bool SameScreen(const Screen& a, const Screen& b) {
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c)
      if (!(CellAt(a, r, c) == CellAt(b, r, c))) return false;
  return true;
}

}  // namespace

TEST(Window, OpenTouchesOnlyTheBoxAndCloseGivesTheScreenBack) {
  Kivol k;
  FillPattern(k);
  const Screen before = k.term.scr;
  const int64_t used = k.heap.used;
  ScreenSave save;
  OpenWindow(k, save, 15, 20, 15, 65, 15, 0);
  // The whole screen is saved, not just the box: 80 * 25 cells of 2 bytes plus a 4-byte header
  // make 4004. The header holds width, height, left column and top row.
  EXPECT_EQ(k.heap.used, used + 4004);
  ASSERT_EQ(save.bytes.size(), 4004u);
  EXPECT_EQ(save.bytes[0], 80);
  EXPECT_EQ(save.bytes[1], 25);
  EXPECT_EQ(save.bytes[2], 1);
  EXPECT_EQ(save.bytes[3], 1);
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c) {
      const bool inside = r >= 15 && r <= 20 && c >= 15 && c <= 65;
      if (!inside) ASSERT_EQ(CellAt(k.term.scr, r, c), CellAt(before, r, c)) << r << "," << c;
      else ASSERT_EQ(ScrAttr(k, r, c), 0x0F) << r << "," << c;
    }
  EXPECT_EQ(ScrText(k, 15, 15, 51), "\xDA" + std::string(49, '\xC4') + "\xBF");
  EXPECT_EQ(ScrText(k, 17, 15, 51), "\xB3" + std::string(49, ' ') + "\xB3");
  EXPECT_EQ(ScrText(k, 20, 15, 51), "\xC0" + std::string(49, '\xC4') + "\xD9");
  CloseWindow(k, save);
  EXPECT_TRUE(SameScreen(k.term.scr, before));
  EXPECT_FALSE(save);
  EXPECT_EQ(k.heap.used, used);
}

TEST(Window, SaveWithoutBudgetStopsWithHeapOverflowAndTouchesNothing) {
  Kivol k;
  FillPattern(k);
  const Screen before = k.term.scr;
  // One byte short of the 4004 needed. The error must come before anything is drawn or held, so
  // the block stays empty and the screen unchanged.
  k.heap.budget = k.heap.used + 4003;
  ScreenSave save;
  try {
    OpenWindow(k, save, 15, 20, 15, 65, 15, 0);
    FAIL() << "no run-time error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code, 203);
  }
  EXPECT_FALSE(save);
  EXPECT_TRUE(SameScreen(k.term.scr, before));
  k.heap.budget += 1;  // exactly enough
  OpenWindow(k, save, 15, 20, 15, 65, 15, 0);
  EXPECT_EQ(MemAvail(k.heap), 0);
}

// Columns 10 and 11 leave no room between the sides, so the horizontal line must have length zero
// and not spill into columns 9 or 12. Attribute 0x1E is background 1 with foreground 14.
TEST(Window, AdjacentColumnsShowOnlyTheCorners) {
  Kivol k;
  FillPattern(k);
  const Screen before = k.term.scr;
  DrawFrame(k, 5, 8, 10, 11, 14, 1);
  for (int r = 5; r <= 8; ++r) {
    EXPECT_EQ(CellAt(k.term.scr, r, 9), CellAt(before, r, 9));
    EXPECT_EQ(CellAt(k.term.scr, r, 12), CellAt(before, r, 12));
  }
  EXPECT_EQ(ScrText(k, 5, 10, 2), "\xDA\xBF");
  EXPECT_EQ(ScrText(k, 6, 10, 2), "\xB3\xB3");
  EXPECT_EQ(ScrText(k, 7, 10, 2), "\xB3\xB3");
  EXPECT_EQ(ScrText(k, 8, 10, 2), "\xC0\xD9");
  EXPECT_EQ(ScrAttr(k, 5, 10), 0x1E);
}

TEST(Window, RestoreInPlaceOrMovedAndBlockHeader) {
  Kivol k;
  FillPattern(k);
  const Screen before = k.term.scr;
  const int64_t used = k.heap.used;
  ScreenSave save = SaveArea(k, 3, 2, 6, 4);  // 4 cells by 3 rows
  ASSERT_EQ(save.bytes.size(), 4u * 2 * 3 + 4);
  EXPECT_EQ(k.heap.used, used + 28);
  EXPECT_EQ(save.bytes[0], 4);
  EXPECT_EQ(save.bytes[1], 3);
  EXPECT_EQ(save.bytes[2], 3);
  EXPECT_EQ(save.bytes[3], 2);
  // Skips the 4-byte header and one row of 4 cells at 2 bytes each; character comes before
  // attribute.
  EXPECT_EQ(save.bytes[4 + 8], CellAt(before, 3, 3).ch);      // second row, first cell
  EXPECT_EQ(save.bytes[4 + 8 + 1], CellAt(before, 3, 3).attr);

  // The right edge is exclusive, so 81 is needed to reach column 80.
  FillBox(k, 1, 25, 1, 81, 7, 0);  // blank every cell
  // Zero for both column and row restores to the position held in the header.
  RestoreArea(k, save, 0, 0);
  for (int r = 2; r <= 4; ++r)
    for (int c = 3; c <= 6; ++c) EXPECT_EQ(CellAt(k.term.scr, r, c), CellAt(before, r, c));
  EXPECT_EQ(ScrText(k, 2, 7, 1), " ");
  EXPECT_TRUE(save);  // the block stays allocated

  RestoreAndFree(k, save, 40, 10);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(CellAt(k.term.scr, 10 + i, 40 + j), CellAt(before, 2 + i, 3 + j));
  EXPECT_EQ(ScrText(k, 13, 40, 4), "    ");
  EXPECT_FALSE(save);
  EXPECT_EQ(k.heap.used, used);
}

TEST(Window, BlockLeavingScopeGivesItsBytesBack) {
  Kivol k;
  const int64_t used = k.heap.used;
  {
    ScreenSave save;
    OpenWindow(k, save, 1, 3, 1, 10, 15, 0);
    // Reusing a filled block must release its old bytes, otherwise the count would reach 8008.
    OpenWindow(k, save, 1, 3, 1, 10, 15, 0);  // the first block is freed
    EXPECT_EQ(k.heap.used, used + 4004);
  }
  EXPECT_EQ(k.heap.used, used);
}

TEST(Window, WriteAtRunsOnInScreenOrderCutsAt80AndKeepsTheCursor) {
  Kivol k;
  SetCursorPos(k.term, 3, 4);
  // From column 78, ABC ends row 1 and DE starts row 2.
  WriteAt(k, "ABCDE", 78, 1, 15, 15);
  EXPECT_EQ(ScrText(k, 1, 78, 3), "ABC");
  EXPECT_EQ(ScrText(k, 2, 1, 2), "DE");
  EXPECT_EQ(ScrAttr(k, 2, 2), 0xFF);
  // Background 16 shifted left by four is 0x100; with foreground 15 that makes 0x10F, of which
  // 0x0F remains.
  WriteAt(k, "xy", 1, 5, 15, 16);  // attribute kept to 8 bits
  EXPECT_EQ(ScrAttr(k, 5, 1), 0x0F);
  // Of the 83 characters the first 80 fill row 7; the three b's are cut, so row 8 stays blank.
  WriteAt(k, std::string(80, 'a') + "bbb", 1, 7, 7, 0);
  EXPECT_EQ(ScrText(k, 8, 1, 3), "   ");
  WriteAt(k, "XYZ", 79, 25, 7, 0);  // nothing exists past the last cell
  EXPECT_EQ(ScrText(k, 25, 79, 2), "XY");
  // Shows that the Z past the last cell did not wrap round to the top left.
  EXPECT_EQ(ScrText(k, 1, 1, 1), " ");
  EXPECT_EQ(WhereRow(k.term), 3);
  EXPECT_EQ(WhereCol(k.term), 4);
}

TEST(Window, FillBoxLeavesTheRightFrameColumn) {
  Kivol k;
  FillPattern(k);
  const Screen before = k.term.scr;
  // Fills rows 3 and 4 from column 10 to 19; column 20 keeps its pattern.
  FillBox(k, 3, 4, 10, 20, 0, 7);
  EXPECT_EQ(ScrText(k, 3, 10, 10), std::string(10, ' '));
  EXPECT_EQ(ScrAttr(k, 4, 19), 0x70);
  EXPECT_EQ(CellAt(k.term.scr, 3, 20), CellAt(before, 3, 20));
  EXPECT_EQ(CellAt(k.term.scr, 5, 10), CellAt(before, 5, 10));
  std::string s = "old";
  // The count sets the new length whatever the string held before, so 0 empties it.
  FillChars(s, '*', 4);
  EXPECT_EQ(s, "****");
  FillChars(s, '*', 0);
  EXPECT_EQ(s, "");
}
