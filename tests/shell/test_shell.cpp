#include <gtest/gtest.h>

#include "commands/commands.h"
#include "run/kivol.h"
#include "shell/shell.h"
#include "support/screen_test.h"
#include "ui/primitives.h"
#include "support/builtin_colors.h"
#include "browse/test_view_fixture.h"
#include "catalog/tree.h"
#include "support/dos_util.h"
#include "support/scoped_env.h"

namespace {
// The pointers lead into the strings of s, so s must outlive the result and must not be changed
// meanwhile. No null pointer is added at the end; the callers pass the count.
std::vector<char*> Argv(std::vector<std::string>& s) {
  std::vector<char*> v;
  for (auto& x : s) v.push_back(x.data());
  return v;
}
}  // namespace

// Only the first parameter can be a command word, and its place among the options does not matter:
// "--heap 7 help" is the command help, but "x.cat help" is two parameters. A path, a preceding --
// or use as an option's value takes the special meaning away. Heap budgets run from 0 to
// 4294967295, so -0 passes as 0 and -1 is refused.
TEST(CommandLine, ConventionsOptionsAndCommandWords) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string command;  // "" = the screen
    std::vector<std::string> params;
    long long heap;       // -1: the default budget
    std::string error;    // a part of the message, when not ok
  } cases[] = {
      {{}, true, "", {}, -1, ""},
      {{"mycat.cat", "second"}, true, "", {"mycat.cat", "second"}, -1, ""},
      {{"--heap", "5000", "x"}, true, "", {"x"}, 5000, ""},
      {{"--heap=123"}, true, "", {}, 123, ""},
      {{"--heap", "12k"}, false, "", {}, -1, "--heap needs a number"},
      {{"--long-names=x"}, false, "", {}, -1, "--long-names takes no value"},
      // Budgets from 0 (a heap overflow at once) to the most Mem Free shows.
      {{"--heap=0"}, true, "", {}, 0, ""},
      {{"--heap", "4294967295"}, true, "", {}, 4294967295LL, ""},
      {{"--heap", "4294967296"}, false, "", {}, -1, "from 0 to 4294967295, not '4294967296'"},
      {{"--heap", "99999999999999999999"}, false, "", {}, -1, "from 0 to 4294967295"},
      {{"--heap", "-1"}, false, "", {}, -1, "from 0 to 4294967295, not '-1'"},
      {{"--heap=-5"}, false, "", {}, -1, "from 0 to 4294967295, not '-5'"},
      // Written as any earlier build took it: blanks before, a sign.
      {{"--heap", " 5"}, true, "", {}, 5, ""},
      {{"--heap", "+5"}, true, "", {}, 5, ""},
      {{"--heap", "-0"}, true, "", {}, 0, ""},
      {{"--heap", "5 "}, false, "", {}, -1, "from 0 to 4294967295, not '5 '"},
      {{"--heap", "-99999999999999999999"}, false, "", {}, -1, "from 0 to 4294967295"},
      {{"--heap="}, false, "", {}, -1, "from 0 to 4294967295, not ''"},
      {{"--heap"}, false, "", {}, -1, "--heap needs a value"},
      {{"--jobs", "0"}, false, "", {}, -1, "--jobs needs a number of readers"},
      {{"--jobs=65"}, false, "", {}, -1, "--jobs needs a number of readers"},
      {{"--jobs", "2x"}, false, "", {}, -1, "--jobs needs a number of readers"},
      {{"--bogus"}, false, "", {}, -1, "unknown option --bogus"},
      {{"--bogus=3", "x"}, false, "", {}, -1, "unknown option --bogus ("},
      {{"--help=x"}, false, "", {}, -1, "--help takes no value"},
      {{"-q"}, false, "", {}, -1, "unknown option -q"},
      {{"-"}, true, "", {"-"}, -1, ""},
      // The first parameter that is a command word is the command, with the
      // program's options before or after it.
      {{"help"}, true, "help", {}, -1, ""},
      {{"help", "help"}, true, "help", {"help"}, -1, ""},
      {{"--heap", "7", "help"}, true, "help", {}, 7, ""},
      {{"help", "--heap=7"}, true, "help", {}, 7, ""},
      {{"help", "a", "b"}, false, "help", {}, -1, "unexpected argument 'b'"},
      {{"help", "--bogus"}, false, "help", {}, -1, "(kivol help help lists the options)"},
      // A catalog of a command's name: as a path, after --, or as a value.
      {{"./help"}, true, "", {"./help"}, -1, ""},
      {{"--", "help"}, true, "", {"help"}, -1, ""},
      {{"--", "--heap"}, true, "", {"--heap"}, -1, ""},
      {{"--catalog", "help"}, true, "", {}, -1, ""},
      {{"x.cat", "help"}, true, "", {"x.cat", "help"}, -1, ""},
      {{"--catalog=x.cat", "y.cat"}, false, "", {}, -1, "named twice"},
  };
  for (auto& c : cases) {
    Kivol k;
    // The default budget is noted before parsing, so that rows with -1 can check that it was left
    // alone.
    const long long before = k.heap.budget;
    std::vector<std::string> args = {"kivol"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CommandLine cl;
    std::string err;
    auto argv = Argv(args);
    bool ok = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), k, cl, err);
    std::string what = ::testing::PrintToString(c.args);
    ASSERT_EQ(ok, c.ok) << what << ": " << err;
    if (!ok) {
      EXPECT_NE(err.find(c.error), std::string::npos) << what << ": " << err;
      EXPECT_EQ(err.find('\n'), std::string::npos) << "one line: " << err;
      // After a refusal only the message is checked; the command, parameters and heap named in
      // such a row are not compared.
      continue;
    }
    // A null command means that no command word was given and the screen program is to run.
    EXPECT_EQ(cl.command ? std::string(cl.command->name) : "", c.command) << what;
    EXPECT_EQ(cl.params, c.params) << what;
    EXPECT_EQ(k.heap.budget, c.heap < 0 ? before : c.heap) << what;
  }
}

TEST(CommandLine, DrivesPrinterCatalogHelp) {
  Kivol k;
  CommandLine cl;
  std::string err;
  // Values are given both after a blank and after an equals sign. Drive A appears twice on
  // purpose: both texts must be kept, in the order given.
  std::vector<std::string> a = {"kivol", "--drive", "A=x.img", "--drive=A=y.img", "--printer", "/dev/null",
                                "--catalog", "my.cat", "--jobs=3", "--long-names", "-h"};
  auto argv = Argv(a);
  ASSERT_TRUE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), k, cl, err)) << err;
  EXPECT_EQ(cl.driveOptions, (std::vector<std::string>{"A=x.img", "A=y.img"}));
  EXPECT_EQ(k.prn.printerDest, "/dev/null");
  EXPECT_TRUE(k.dos.printerFromCommandLine);
  EXPECT_EQ(k.dos.jobs, 3);
  EXPECT_TRUE(k.rd.LongNames && k.rd.longNamesFromCommandLine);
  EXPECT_EQ(cl.catalog, "my.cat");
  EXPECT_TRUE(cl.help);
  // Every option of the program is in the help, with its value's name.
  const std::string help = ProgramHelp();
  // The list comes from ProgramOptions itself, so an option added there without a help entry makes
  // this fail.
  for (const OptionSpec& o : ProgramOptions())
    EXPECT_NE(help.find(std::string(o.name) + (o.value.empty() ? "" : " " + std::string(o.value))),
              std::string::npos) << o.name;
  EXPECT_NE(help.find("-h, --help"), std::string::npos);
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
  EXPECT_EQ(ReadKey(k.term), 'q');
}

TEST(ExitQuestion, OnlyYOrNAnswerAndTheBoxIsCleared) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  k.Script(Keys().esc().key('x').key('n'));
  EXPECT_FALSE(ExitQuestion(k));
  k.Script(Keys().key('Y'));
  EXPECT_TRUE(ExitQuestion(k));
  EXPECT_EQ(ScrText(k, 11, 27, 25), std::string(25, ' '));  // cleared afterwards
}

TEST(ExitQuestion, DrawsTheBox) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  EXPECT_THROW(ExitQuestion(k), KeyScriptExhausted);  // stops while waiting for Y/N
  EXPECT_EQ(ScrText(k, 10, 27, 25), "\xDA" + std::string(23, '\xC4') + "\xBF");
  EXPECT_EQ(ScrText(k, 11, 27, 25), "\xB3      EXIT TO DOS      \xB3");
  EXPECT_EQ(ScrText(k, 13, 27, 25), "\xB3    Confirm: (Y/N)?    \xB3");
  EXPECT_EQ(ScrText(k, 14, 27, 25), "\xC0" + std::string(23, '\xC4') + "\xD9");
  EXPECT_EQ(ScrAttr(k, 11, 34), kWindowAttr | 0x80);  // EXIT TO DOS blinks
  EXPECT_EQ(ScrAttr(k, 11, 33), kWindowAttr);
}

TEST(MainMenu, MenuLinesAndTheWayOut) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  k.Script(Keys().key('x').ext(Key::F1));
  EXPECT_THROW(MainMenu(k), KeyScriptExhausted);  // stops in the menu, waiting
  EXPECT_EQ(ScrRowTrim(k, 23), "  View  Update  Delete-volumes  Set-defaults");
  EXPECT_EQ(ScrText(k, 24, 1, 13), "  Read  Write");
  EXPECT_EQ(ScrText(k, 24, 65, 13), "<ESC> to quit");
  EXPECT_EQ(ScrAttr(k, 23, 3), kHighlightAttr);  // V
  EXPECT_EQ(ScrAttr(k, 23, 4), kMenuAttr);       // i
  EXPECT_EQ(ScrText(k, 2, 60, 10), "Mem Free: ");
  // ESC N returns to the menu; ESC Y leaves.
  k.Script(Keys().esc().key('N').esc().key('y'));
  MainMenu(k);
  EXPECT_TRUE(k.sh.quit);
  WayOut(k);
  EXPECT_TRUE(k.term.scr.cursorVisible);
  EXPECT_EQ(ScrAttr(k, 1, 1), 7);
  EXPECT_EQ(ScrAttr(k, 24, 80), 7);
}

// A paste at the main menu is no command: "every" would open View, Erase
// the entry and answer Y. It is dropped whole; the typed ESC Y leaves.
TEST(MainMenu, APasteRunsNoCommand) {
  Kivol k;
  TestCatalog c(k);
  CatEntryPtr readme = c.File(c.Dir(c.Volume("WORK:"), "WORK:"), "README.TXT");
  for (const char* pasted : {"every", "vey", "README.TXT"}) {
    k.ScriptPaste(pasted);
    k.Script(Keys().esc().key('y'));
    EXPECT_NO_THROW(MainMenu(k)) << pasted;
    EXPECT_TRUE(k.sh.quit) << pasted;
    EXPECT_EQ(readme->Name.sv(), "README.TXT") << pasted;
    EXPECT_FALSE(k.cat.CatalogChanged) << pasted;
    EXPECT_TRUE(k.term.headless.script.empty()) << pasted;
  }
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
  EXPECT_FALSE(k.term.scr.cursorVisible);
  EXPECT_EQ(k.rd.LastVolumeRead, "<none>");
  EXPECT_EQ(k.prn.PrintFileName, "KIVOL.LST");
}

// The screen's start-up in a folder of many files: the defaults file that
// is not there is searched for once, the catalog that is there costs no
// search, and no folder is listed as a walk lists it.
TEST(StartUp, LooksThroughTheCurrentFolderOnlyForWhatIsNotThere) {
  TempDir dir;
  ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
  for (int i = 0; i < 500; ++i) WriteFile(dir / ("file" + std::to_string(i) + ".dat"), "");
  WriteFile(dir / "CATALOG.CAT", "24 0 0 FFFDISK1:\r\n");
  char old[PATH_MAX];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  Kivol k;
  k.Script(Keys().key('z').enter());  // the title screen, then the Read box's default
  StartUp(k);
  ASSERT_EQ(chdir(old), 0);
  EXPECT_NE(FindChild("DISK1:", k.cat.Root), nullptr);
  EXPECT_EQ(k.dos.hostLookups.nameScans + k.dos.hostLookups.spellingSearches, 1u);
  EXPECT_EQ(k.dos.hostLookups.listings, 0u);
}
