/*
 * Draws the colour sample and runs the colours dialog from scripted keys, then looks at the stored
 * colours and at the screens the dialog showed. SnapKivol copies the screen at each wait for a
 * key, so shots[n] is the state after n keys and Last() the one just before the final Esc. The
 * keys must be scripted before ColorsDialog is called, as it returns only when an Esc ends it.
 */
#include <gtest/gtest.h>

#include "settings/colors.h"
#include "snap.h"
#include "ui/primitives.h"

namespace {

struct Colors : ::testing::Test, SnapKivol {
  // Points into the live record, so it also follows the assignment of a whole new Defaults, which
  // overwrites the array in place.
  int16_t* c = k.set.def.Colors;
};

TEST_F(Colors, SampleBoxShowsEveryRoleInItsColours) {
  ColorSample(k, 9, 7);
  EXPECT_EQ(ScrText(k, 7, 9, 28), "\xDA" + std::string(5, '\xC4') + " Screen Colors " + std::string(6, '\xC4') + "\xBF");
  EXPECT_EQ(ScrText(k, 8, 9, 28), "\xB3" + std::string(26, ' ') + "\xB3");
  EXPECT_EQ(ScrText(k, 18, 9, 28), "\xC0" + std::string(26, '\xC4') + "\xD9");
  EXPECT_EQ(ScrText(k, 9, 12, 22), "\xDA" + std::string(20, '\xC4') + "\xBF");
  EXPECT_EQ(ScrText(k, 11, 12, 22), "\xB3    Window Items    \xB3");
  EXPECT_EQ(ScrText(k, 13, 13, 20), "   Selected Items   ");
  EXPECT_EQ(ScrText(k, 15, 12, 22), "\xC0" + std::string(20, '\xC4') + "\xD9");
  EXPECT_EQ(ScrText(k, 17, 10, 26), "        Menu Items        ");
  EXPECT_EQ(ScrAttr(k, 7, 9), ScreenAttr(k));
  EXPECT_EQ(ScrAttr(k, 11, 16), WindowAttr(k));
  EXPECT_EQ(ScrAttr(k, 13, 16), SelectAttr(k));
  EXPECT_EQ(ScrAttr(k, 17, 10), MenuAttr(k));
  EXPECT_EQ(ScrAttr(k, 17, 18), HighlightAttr(k));  // M
  EXPECT_EQ(ScrAttr(k, 17, 19), MenuAttr(k));
  EXPECT_EQ(ScrAttr(k, 17, 23), HighlightAttr(k));  // I
}

TEST_F(Colors, PaletteAndPointerUnderTheSelectedColour) {
  c[0] = 5;
  Script(Keys().esc());
  ColorsDialog(k);
  const Screen& s = Last();
  // Each swatch is three cells wide from column 24. Colours 0-7 show as the background of blanks,
  // 8-15 as the foreground of solid blocks.
  for (int v = 0; v < 8; ++v) {
    EXPECT_EQ(Row(s, 20, 24 + 3 * v, 3), "   ");
    EXPECT_EQ(CellAt(s, 20, 24 + 3 * v).attr >> 4, v) << v;
  }
  for (int v = 8; v < 16; ++v) {
    EXPECT_EQ(Row(s, 20, 24 + 3 * v, 3), std::string(3, '\xDB'));
    EXPECT_EQ(CellAt(s, 20, 24 + 3 * v).attr & 15, v) << v;
  }
  EXPECT_EQ(Row(s, 21, 1, 23), "Set: Screen background ");
  // The corner stands below the middle of swatch 5 (columns 39-41).
  EXPECT_EQ(Row(s, 21, 24, 18), std::string(16, '\xC4') + "\xD9" + " ");
  EXPECT_EQ(Row(s, 23, 15, 34), "use arrows to select feature/color");
  EXPECT_EQ(Row(s, 24, 65, 13), "<ESC> to exit");
  // Leaving blanks the palette rows.
  EXPECT_EQ(ScrRowTrim(k, 20), "");
  EXPECT_EQ(ScrRowTrim(k, 21), "");
}

TEST_F(Colors, ArrowsStepOnceAndWrapAround) {
  c[0] = 15;
  Script(Keys().ext(Key::Right).ext(Key::Left).ext(Key::Left).key(' ').key(Key::Backspace).key(Key::Backspace).esc());
  ColorsDialog(k);
  EXPECT_EQ(c[0], 13);  // 15 -> 0 -> 15 -> 14 -> 15 -> 14 -> 13
  // The second step went back from 0 to 15: each arrow moved exactly once.
  std::vector<int> seen;
  for (const Screen& s : con.shots) {
    std::string r = Row(s, 21, 24, 50);
    // The corner's offset is 3 * colour + 1: colour 15 gives 46, 0 gives 1 and 13 gives 40.
    seen.push_back(static_cast<int>(r.find('\xD9')));
  }
  EXPECT_EQ(seen, (std::vector<int>{46, 1, 46, 43, 46, 43, 40}));
}

TEST_F(Colors, UpAndDownWalkTheRolesRoundTheEnds) {
  // The first Right raises the last role from 14 to 15, the second raises the first role from 0 to
  // 1.
  Script(Keys().ext(Key::Up).ext(Key::Right).ext(Key::Down).ext(Key::Right).ext(Key::Down).esc());
  ColorsDialog(k);
  EXPECT_EQ(c[MenuHighlights], 15);  // Up from the first role: "Menu highlights"
  EXPECT_EQ(c[ScreenBackground], 1);  // Down from the last: "Screen background"
  EXPECT_EQ(Row(con.shots[1], 21, 1, 23), "Set: Menu highlights   ");
  EXPECT_EQ(Row(Last(), 21, 1, 23), "Set: Screen text       ");
}

TEST_F(Colors, CapitalLettersActAsArrowsAndSmallOnesDoNothing) {
  // H, P, K and M are the second codes of the extended Up, Down, Left and Right keys. "PM" goes
  // down to role 1 and steps its 15 round to 0.
  struct { std::string keys; int role; int colour; } cases[] = {
      {"M", 0, 1}, {"K", 0, 15}, {"HM", 8, 15}, {"PM", 1, 0}, {"mkhp", 0, 0}, {"x", 0, 0},
  };
  for (auto& cs : cases) {
    k.set.def = Defaults();
    Script(Keys().text(cs.keys).esc());
    ColorsDialog(k);
    int role = cs.role;
    EXPECT_EQ(c[role], cs.colour) << cs.keys;
    for (int r = 0; r < 9; ++r) {
      if (r == role) continue;
      EXPECT_EQ(c[r], Defaults().Colors[r]) << cs.keys << " role " << r;
    }
  }
}

TEST_F(Colors, EscWithAKeyWaitingTakesThatKey) {
  // The queued Esc swallows the M, which steps the colour from 0 to 1; the scripted Esc finds
  // nothing waiting and ends the dialog.
  k.term.kbd.queue = {Key::Esc, 'M'};
  Script(Keys().esc());
  ColorsDialog(k);
  EXPECT_EQ(c[0], 1);
}

TEST_F(Colors, ColourOutsideThePaletteIsTakenModuloSixteen) {
  c[0] = 300;  // 300 mod 16 = 12
  Script(Keys().key(' ').esc());
  ColorsDialog(k);
  EXPECT_EQ(c[0], 13);
  // The corner is at offset 3 * 12 + 1 = 37. Without the reduction 300 would put it at 901, rows
  // further down.
  EXPECT_EQ(Row(con.shots[0], 21, 24, 38), std::string(37, '\xC4') + "\xD9");
  EXPECT_EQ(ScrRowTrim(k, 22), "");  // the pointer stayed on its row
}

}  // namespace
