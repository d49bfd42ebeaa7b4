#include <gtest/gtest.h>

#include "shell/kivol.h"
#include "shell/shell.h"
#include "support/screen_test.h"
#include "ui/primitives.h"

namespace {
std::vector<char*> Argv(std::vector<std::string>& s) {
  std::vector<char*> v;
  for (auto& x : s) v.push_back(x.data());
  return v;
}
}  // namespace

TEST(CommandLine, OptionsAndParameters) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> params;
    long long heap;
  } cases[] = {
      {{"kivol"}, true, {}, -1},
      {{"kivol", "mycat.cat", "second"}, true, {"mycat.cat", "second"}, -1},
      {{"kivol", "--heap", "5000", "x"}, true, {"x"}, 5000},
      {{"kivol", "--heap=123"}, true, {}, 123},
      {{"kivol", "--heap", "12k"}, false, {}, -1},
      {{"kivol", "--heap"}, false, {}, -1},
      {{"kivol", "--bogus"}, false, {}, -1},
  };
  for (auto& c : cases) {
    CommandLine cl;
    std::string err;
    auto argv = Argv(c.args);
    bool ok = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), cl, err);
    EXPECT_EQ(ok, c.ok) << c.args.back();
    if (!ok) { EXPECT_FALSE(err.empty()); continue; }
    EXPECT_EQ(cl.params, c.params);
    EXPECT_EQ(cl.heap, c.heap);
  }
  CommandLine cl;
  std::string err;
  std::vector<std::string> a = {"kivol", "--drive", "A=x.img", "--drive=A=y.img", "--printer", "/dev/null"};
  auto argv = Argv(a);
  ASSERT_TRUE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), cl, err));
  EXPECT_EQ(cl.driveOptions, (std::vector<std::string>{"A=x.img", "A=y.img"}));
  EXPECT_EQ(cl.printer, "/dev/null");
}

TEST(TitleScreen, FixedAttributesAndWaitsWithoutTakingTheKey) {
  Kivol k;
  k.set.def.Colors[ScreenBackground] = 4;  // the title screen ignores the colour table
  k.Script(Keys().key('q'));
  ShowTitleScreen(k);
  EXPECT_EQ(ScrAttr(k, 3, 25), 12);
  EXPECT_EQ(ScrAttr(k, 6, 28), 9);
  EXPECT_EQ(ScrAttr(k, 7, 28), 9);
  EXPECT_EQ(ScrAttr(k, 3, 34), 10);
  std::string row3 = ScrRowTrim(k, 3);
  EXPECT_EQ(row3.substr(row3.size() - 8), "Ver 4.0f");
  EXPECT_EQ(ScrAttr(k, 3, static_cast<int>(row3.size())), 10);
  EXPECT_EQ(ScrText(k, 4, 59, 15), " Feb. 18, 1989 ");
  EXPECT_EQ(ScrAttr(k, 4, 59), 58);
  EXPECT_EQ(ScrAttr(k, 20, 1) >> 4, 0);  // cleared on black
  for (int r = 3; r <= 7; ++r)
    for (unsigned char ch : ScrText(k, r, 25, 29))
      EXPECT_TRUE(ch == ' ' || (ch >= 0xB9 && ch <= 0xCE)) << r;  // double-line box characters
  EXPECT_EQ(ReadKey(k), 'q');
}

TEST(ExitQuestion, OnlyYOrNAnswerAndTheBoxIsCleared) {
  Kivol k;
  NewCatalog(k);
  k.Script(Keys().esc().key('x').key('n'));
  EXPECT_FALSE(ExitQuestion(k));
  k.Script(Keys().key('Y'));
  EXPECT_TRUE(ExitQuestion(k));
  EXPECT_EQ(ScrText(k, 11, 27, 25), std::string(25, ' '));  // cleared afterwards
}

TEST(ExitQuestion, DrawsTheBox) {
  Kivol k;
  NewCatalog(k);
  EXPECT_THROW(ExitQuestion(k), KeyScriptExhausted);  // stops while waiting for Y/N
  EXPECT_EQ(ScrText(k, 10, 27, 25), "\xDA" + std::string(23, '\xC4') + "\xBF");
  EXPECT_EQ(ScrText(k, 11, 27, 25), "\xB3      EXIT TO DOS      \xB3");
  EXPECT_EQ(ScrText(k, 13, 27, 25), "\xB3    Confirm: (Y/N)?    \xB3");
  EXPECT_EQ(ScrText(k, 14, 27, 25), "\xC0" + std::string(23, '\xC4') + "\xD9");
  EXPECT_EQ(ScrAttr(k, 11, 34), WindowAttr(k) | 0x80);  // EXIT TO DOS blinks
  EXPECT_EQ(ScrAttr(k, 11, 33), WindowAttr(k));
}

TEST(MainMenu, MenuLinesAndTheWayOut) {
  Kivol k;
  NewCatalog(k);
  k.Script(Keys().key('x').ext(Key::F1));
  EXPECT_THROW(MainMenu(k), KeyScriptExhausted);  // stops in the menu, waiting
  EXPECT_EQ(ScrRowTrim(k, 23), "  View  Update  Delete-volumes  Set-defaults");
  EXPECT_EQ(ScrText(k, 24, 1, 13), "  Read  Write");
  EXPECT_EQ(ScrText(k, 24, 65, 13), "<ESC> to quit");
  EXPECT_EQ(ScrAttr(k, 23, 3), HighlightAttr(k));  // V
  EXPECT_EQ(ScrAttr(k, 23, 4), MenuAttr(k));       // i
  EXPECT_EQ(ScrText(k, 2, 60, 10), "Mem Free: ");
  // ESC N returns to the menu; ESC Y leaves.
  k.Script(Keys().esc().key('N').esc().key('y'));
  MainMenu(k);
  EXPECT_TRUE(k.sh.quit);
  WayOut(k);
  EXPECT_TRUE(k.scr.cursorVisible);
  EXPECT_EQ(ScrAttr(k, 1, 1), 7);
  EXPECT_EQ(ScrAttr(k, 24, 80), 7);
}

TEST(StartUp, CommandLineNamesTheDefaultCatalog) {
  Kivol k;
  k.sh.args = {"mycat.cat", "ignored"};
  // The key that leaves the title screen, then ESC in the Read box.
  k.Script(Keys().key('z').esc());
  StartUp(k);
  EXPECT_EQ(k.set.def.DefaultCatalog, "MYCAT.CAT");
  EXPECT_EQ(k.cat.CatalogFileName, "MYCAT.CAT");
  ASSERT_TRUE(k.cat.Root);
  EXPECT_EQ(k.cat.Root->FirstChild, nullptr);
  EXPECT_FALSE(k.scr.cursorVisible);
  EXPECT_EQ(k.rd.LastVolumeRead, "<none>");
  EXPECT_EQ(k.prn.PrintFileName, "KIVOL.LST");
}
