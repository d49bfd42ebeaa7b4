/*
 * Drives the mask settings dialog with scripted keys, then checks the captured screens and the
 * include and exclude lists in the defaults. Run drops the old screens, adds a closing ESC to the
 * test's keys and calls the dialog; the test then reads con.shots, Last() or the settings.
 * Settings are not reset between runs of one test, so a later run starts from what an earlier one
 * stored.
 */
#include <gtest/gtest.h>

#include "settings/masks.h"
#include "snap.h"
#include "ui/primitives.h"
#include "support/builtin_colors.h"

namespace {

struct Masks : ::testing::Test, SnapKivol {
  Defaults& d = k.set.def;
  // The item under the bar in a screen: 1-9 Include, 10-18 Exclude; 0 if none.
  int Bar(const Screen& s) {
    int found = 0;
    // Item 1 is on row 7, item 9 on row 15. A second marked cell turns found into -1, which is
    // nonzero and so stays -1, and no expected bar number matches it.
    for (int i = 1; i <= 9; ++i) {
      if (CellAt(s, i + 6, 62).attr == kSelectAttr) found = found ? -1 : i;
      if (CellAt(s, i + 6, 49).attr == kSelectAttr) found = found ? -1 : i + 9;
    }
    return found;
  }
  void Run(const Keys& keys) {
    con.shots.clear();
    Script(Keys(keys).esc());
    MaskSettingsDialog(k);
  }
};

TEST_F(Masks, BoxAndFirstScreen) {
  d.IncludeActive = true;
  Run(Keys());
  const Screen& s = con.shots[0];
  EXPECT_EQ(Row(s, 4, 46, 31), "\xDA" + std::string(7, '\xC4') + "  Mask Settings " + std::string(6, '\xC4') + "\xBF");
  EXPECT_EQ(Row(s, 5, 46, 31), "\xB3    Exclude      \xAFInclude\xAE   \xB3");
  EXPECT_EQ(Row(s, 7, 46, 31), "\xB3  " + std::string(12, ' ') + "\xB3" + "       *.COM  \xB3");
  EXPECT_EQ(Row(s, 16, 46, 31), "\xC3" + std::string(29, '\xC4') + "\xB4");
  EXPECT_EQ(Row(s, 17, 53, 17), "\xAF...\xAE    selected");
  EXPECT_EQ(Row(s, 18, 46, 31), "\xC0" + std::string(29, '\xC4') + "\xD9");
  EXPECT_EQ(Row(s, 23, 1, 80), "  Include-list  Exclude-list  Clear item" + std::string(40, ' '));
  EXPECT_EQ(Row(s, 24, 1, 77), "  UP/DN arrow moves bar   <ENTER> selects item                 <ESC> to end  ");
  EXPECT_EQ(Bar(s), 10);  // the first Exclude item
}

TEST_F(Masks, CursorWalk) {
  // The items act as one ring of 18: Up from 10 gives 9, and Up from 1 gives 18. Left and Right
  // keep the row and so move by 9: Up, Up from 10 gives 8, then Right gives 17.
  struct { Keys keys; int bar; } cases[] = {
      {Keys().ext(Key::Down), 11},
      {Keys().ext(Key::Up), 9},                                      // Exclude 1 up to Include 9
      {Keys().ext(Key::End).ext(Key::Down), 10},                     // Include 9 down to Exclude 1
      {Keys().ext(Key::Up).ext(Key::Up).ext(Key::Right), 17},        // Include 8 across to Exclude 8
      {Keys().ext(Key::Left), 1},
      {Keys().ext(Key::Left).ext(Key::Up), 18},                      // Include 1 up to Exclude 9
      {Keys().ext(Key::Left).ext(Key::Up).ext(Key::Down), 1},        // Exclude 9 down to Include 1
      {Keys().ext(Key::Down).ext(Key::Down).ext(Key::Home), 10},
      {Keys().ext(Key::PgDn), 10},                                   // other extended keys do nothing
  };
  for (auto& c : cases) {
    Run(c.keys);
    EXPECT_EQ(Bar(Last()), c.bar);
  }
}

TEST_F(Masks, EnterStoresAMaskInCapitalsAndMovesOn) {
  Run(Keys().enter().text("*.bak").enter());
  EXPECT_EQ(d.ExcludeList[1], "*.BAK");
  EXPECT_EQ(Bar(Last()), 11);
  EXPECT_EQ(Row(Last(), 7, 49, 12), "       *.BAK");
  EXPECT_EQ(Row(con.shots[1], 23, 1, 23), "input new mask spec -> ");

  // Include item 9 goes on to Exclude item 1.
  Run(Keys().ext(Key::End).enter().text("*.zip").enter());
  EXPECT_EQ(d.IncludeList[9], "*.ZIP");
  EXPECT_EQ(Bar(Last()), 10);
}

TEST_F(Masks, EntriesThatKeepTheMask) {
  for (Keys entry : {Keys().text("x").esc(), Keys().enter(), Keys().text(" x").enter()}) {
    Keys keys = Keys().ext(Key::Left).enter();
    keys.codes.insert(keys.codes.end(), entry.codes.begin(), entry.codes.end());
    Run(keys);
    EXPECT_EQ(d.IncludeList[1], "*.COM");
    EXPECT_EQ(Bar(Last()), 2);
  }
}

TEST_F(Masks, ClearLeavesOneBlankAndMovesOn) {
  Run(Keys().ext(Key::Left).key('c'));
  // Clearing stores a single blank, yet the screen still shows the full width of twelve.
  EXPECT_EQ(d.IncludeList[1], " ");
  EXPECT_EQ(Row(Last(), 7, 62, 12), std::string(12, ' '));
  EXPECT_EQ(Bar(Last()), 2);
}

TEST_F(Masks, SwitchesShowAtOnce) {
  Run(Keys().key('i').key('E'));
  EXPECT_TRUE(d.IncludeActive);
  EXPECT_TRUE(d.ExcludeActive);
  EXPECT_EQ(Row(con.shots[1], 5, 47, 29), "    Exclude      \xAFInclude\xAE   ");
  EXPECT_EQ(Row(con.shots[2], 5, 47, 29), "   \xAF" "Exclude\xAE     \xAFInclude\xAE   ");
  Run(Keys().key('E'));
  EXPECT_FALSE(d.ExcludeActive);
}

TEST_F(Masks, KeysTypedAheadAreDiscarded) {
  k.term.kbd.queue = {'C', 'I'};
  Run(Keys());
  EXPECT_EQ(d.ExcludeList[1], std::string(12, ' '));
  EXPECT_FALSE(d.IncludeActive);
}

}  // namespace
