/*
 * Runs the print settings dialog with scripted keys, and calls its overlap check directly,
 * comparing screens, bells and the item table in the defaults. Items 1 to 6 are print fields with
 * a start column and a width; item 7 is the page length, which has only a size. The dialog changes
 * the table in place, so tests read the stored values through it, and a test that needs the
 * built-in values again assigns a new Defaults.
 */
#include <gtest/gtest.h>

#include "settings/printsettings.h"
#include "snap.h"
#include "ui/primitives.h"
#include "support/builtin_colors.h"

namespace {

struct PrintSettings : ::testing::Test, SnapKivol {
  // Points into k.set.def, so it also shows the new values after a Defaults is assigned there.
  // Items are counted from 1.
  PrintItem* it = k.set.def.PrintItems;
  void Run(const Keys& keys) {
    con.shots.clear();
    Script(Keys(keys).esc());
    PrintSettingsDialog(k);
  }
  // The item row under the bar (1-7), 0 when none or more than one.
  int Bar(const Screen& s) {
    int found = 0;
    for (int n = 1; n <= 7; ++n)
      if (CellAt(s, n + 9, 50).attr == kSelectAttr) found = found ? -1 : n;
    return found < 0 ? 0 : found;
  }
  // Reads the live screen and not a captured one. It is called after the dialog has returned, so
  // it depends on the box being left on the screen.
  std::string Order() { return ScrText(k, 6, 62, 12); }
};

TEST_F(PrintSettings, BoxWithTheBuiltInItems) {
  Run(Keys());
  const Screen& s = con.shots[0];
  const std::string h6(6, '\xC4'), h7(7, '\xC4');
  EXPECT_EQ(Row(s, 4, 46, 31), "\xDA" + h7 + " Print Settings " + h6 + "\xBF");
  EXPECT_EQ(Row(s, 6, 46, 31), "\xB3  Print Order: F S D C       \xB3");
  EXPECT_EQ(Row(s, 8, 46, 31), "\xB3 Option     Start-Col  Width \xB3");
  EXPECT_EQ(Row(s, 9, 46, 31), "\xC3" + std::string(29, '\xC4') + "\xB4");
  EXPECT_EQ(Row(s, 10, 46, 31), "\xB3*Filename      5        14   \xB3");
  EXPECT_EQ(Row(s, 11, 46, 31), "\xB3*Size          20       9    \xB3");
  EXPECT_EQ(Row(s, 14, 46, 31), "\xB3 Volume                      \xB3");
  EXPECT_EQ(Row(s, 16, 46, 31), "\xB3*Lines/Page             60   \xB3");
  EXPECT_EQ(Row(s, 18, 46, 31), "\xC0" + std::string(29, '\xC4') + "\xD9");
  // The background goes in the high four bits of the attribute, hence times 16; 12 is the light
  // red of the letters.
  EXPECT_EQ(CellAt(s, 6, 62).attr, Color(k, WindowBackground) * 16 + 12);
  EXPECT_EQ(Bar(s), 1);
  EXPECT_EQ(Row(s, 23, 1, 64), "<ENTER> selects item    <*> indicates item selected for printing");
  EXPECT_EQ(Row(s, 24, 1, 80), "  <C>lear item         UP/DN arrow moves bar                       <ESC> to end ");
}

TEST_F(PrintSettings, BarWrapsRoundTheEnds) {
  struct { Keys keys; int bar; } cases[] = {
      {Keys().ext(Key::Up), 7}, {Keys().ext(Key::Up).ext(Key::Down), 1}, {Keys().ext(Key::Down).ext(Key::Down), 3},
      {Keys().ext(Key::Home), 1},
  };
  for (auto& c : cases) {
    Run(c.keys);
    EXPECT_EQ(Bar(Last()), c.bar);
  }
}

TEST_F(PrintSettings, ClearKeepsTheNumbersAndEnterAsksAgain) {
  Run(Keys().key('c'));
  EXPECT_EQ(it[1].Selected, ' ');
  EXPECT_EQ(it[1].StartCol, 5);
  EXPECT_EQ(it[1].Width, 14);
  // The order line lists only selected fields, so F goes and the rest move up.
  EXPECT_EQ(Order(), "S D C       ");
  EXPECT_EQ(Row(Last(), 10, 47, 29), " Filename" + std::string(20, ' '));

  // Filename is still cleared from the run before; giving it both numbers also selects it again.
  Run(Keys().enter().text("3").enter().text("12").enter());
  EXPECT_EQ(it[1].Selected, '*');
  EXPECT_EQ(it[1].StartCol, 3);
  EXPECT_EQ(it[1].Width, 12);
  EXPECT_EQ(Row(con.shots[1], 23, 1, 24), "Enter new Start-Column: ");
  bool asked = false;
  // The number of the screen with the size prompt depends on how many keys were typed before it,
  // so all are searched.
  for (const Screen& sh : con.shots) asked = asked || Row(sh, 24, 1, 16) == "Enter new size: ";
  EXPECT_TRUE(asked);
  EXPECT_EQ(Row(Last(), 10, 47, 29), "*Filename      3        12   ");
  EXPECT_EQ(Order(), "F S D C     ");

  // C does nothing to the page length.
  Run(Keys().ext(Key::Up).key('C'));
  EXPECT_EQ(it[7].Selected, '*');
}

TEST_F(PrintSettings, EntryRules) {
  // A bad or missing start column becomes 1 and replaces the old 60, while a bad width leaves the
  // old 5. The start column is stored even when the width is then refused, as the cases with 7
  // show. A leading blank is accepted: " 42" gives 42.
  struct { Keys start; Keys width; int startCol; int widthAfter; } cases[] = {
      {Keys().text("0").enter(), Keys().text("9").enter(), 1, 9},
      {Keys().text("256").enter(), Keys().text("9").enter(), 1, 9},
      {Keys().text("1A").enter(), Keys().text("9").enter(), 1, 9},
      {Keys().enter(), Keys().text("9").enter(), 1, 9},
      {Keys().esc(), Keys().text("9").enter(), 1, 9},  // ESC does not cancel
      {Keys().text(" 42").enter(), Keys().text("255").enter(), 42, 255},
      {Keys().text("7").enter(), Keys().text("0").enter(), 7, 5},  // a width outside 1-255 is refused
      {Keys().text("7").enter(), Keys().text("256").enter(), 7, 5},
      {Keys().text("7").enter(), Keys().text("x").enter(), 7, 5},
      {Keys().text("7").enter(), Keys().esc(), 7, 5},
  };
  for (auto& c : cases) {
    k.set.def = Defaults();
    it[2] = {'*', 60, 5};  // Size, away from the rest
    Keys keys = Keys().ext(Key::Down).enter();
    for (const Keys* part : {&c.start, &c.width}) keys.codes.insert(keys.codes.end(), part->codes.begin(), part->codes.end());
    Run(keys);
    EXPECT_EQ(it[2].StartCol, c.startCol);
    EXPECT_EQ(it[2].Width, c.widthAfter);
  }
  // The page length has no start column: only its size is asked for.
  Run(Keys().ext(Key::Up).enter().text("66").enter());
  EXPECT_EQ(it[7].Width, 66);
  EXPECT_EQ(it[7].StartCol, 0);
}

TEST_F(PrintSettings, OverlapWarning) {
  // Volume (width 14) at these start columns, with the built-in fields.
  struct { int start; bool overlap; } cases[] = {{20, true}, {25, true}, {29, true}, {80, false}, {1, true}};
  // Filename covers columns 5 to 18 and Size 20 to 28. Volume at 1 covers 1 to 14 and meets
  // Filename; at 25 it starts inside Size; at 29 it is clear of Size but 14 wide, and runs into a
  // later field.
  for (auto& c : cases) {
    k.set.def = Defaults();
    con.bells = 0;
    // Four times Down from item 1 reaches item 5, Volume.
    Run(Keys().ext(Key::Down).ext(Key::Down).ext(Key::Down).ext(Key::Down).enter().text(std::to_string(c.start)).enter()
            .text("14").enter());
    const Screen& s = Last();
    const bool shown = Row(s, 23, 10, 54) == "ERROR:  Two or more fields overlap in current settings";
    EXPECT_EQ(shown, c.overlap) << c.start;
    EXPECT_EQ(Row(s, 24, 25, 15) == "Please REDO ...", c.overlap) << c.start;
    EXPECT_EQ(con.bells, c.overlap ? 2 : 0) << c.start;
    EXPECT_EQ(it[5].StartCol, c.start);  // the values stand all the same
  }
  // The last case left Volume at column 1, ahead of Filename at 5: the letters follow the start
  // columns, not the item numbers.
  EXPECT_EQ(Order(), "V F S D C   ");
}

TEST_F(PrintSettings, CheckOverlapCases) {
  // A field at 10 with width 5 covers 10 to 14, so a neighbour at 14 overlaps and one at 15 does
  // not. With equal start columns, one width above zero is enough.
  struct { PrintItem a, b; bool overlap; } cases[] = {
      {{'*', 10, 5}, {'*', 14, 5}, true},
      {{'*', 10, 5}, {'*', 15, 5}, false},  // right after the end
      {{'*', 10, 5}, {'*', 10, 5}, true},   // same start column
      {{'*', 10, 0}, {'*', 10, 5}, true},   // the other one has a width
      {{'*', 10, 0}, {'*', 10, 0}, false},
      {{'*', 14, 5}, {'*', 10, 5}, true},   // either order
      {{' ', 10, 5}, {'*', 12, 5}, false},  // unselected fields do not count
  };
  for (auto& c : cases) {
    k.set.def = Defaults();
    // With the six fields switched off first, the pair placed in items 3 and 6 is the only one
    // that can overlap.
    for (int i = 1; i <= 6; ++i) it[i].Selected = ' ';
    it[3] = c.a;
    it[6] = c.b;
    // The cases share one screen, so the message of the case before must be wiped, or it would be
    // taken for a new one.
    WriteMenuLine(k, 1, 23, "");
    con.bells = 0;
    CheckOverlap(k);
    EXPECT_EQ(con.bells == 2, c.overlap) << c.a.StartCol << "/" << c.a.Width << " " << c.b.StartCol << "/" << c.b.Width;
    EXPECT_EQ(ScrText(k, 23, 10, 6) == "ERROR:", c.overlap);
  }
}

TEST_F(PrintSettings, KeysTypedAheadAreDiscarded) {
  // Getting through, this C would blank the mark of item 1, where the bar starts.
  k.term.kbd.queue = {'C'};
  Run(Keys());
  EXPECT_EQ(it[1].Selected, '*');
}

}  // namespace
