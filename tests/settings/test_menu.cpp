/*
 * Runs the defaults menu with scripted keys inside an empty temporary directory and checks its
 * status block, switches, name prompts, DEF file and the dialogs it opens. The directory is made
 * current because DEF files are named without a path, so what W writes and R reads stays inside
 * it. Run adds the closing ESC and collects fresh screens, while the settings carry over from one
 * run to the next within a test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "settings/deffile.h"
#include "settings/menu.h"
#include "snap.h"
#include "ui/primitives.h"
#include "ui/video.h"
#include "support/builtin_colors.h"

namespace {

struct SetDefaults : ::testing::Test, SnapKivol {
  Defaults& d = k.set.def;
  std::filesystem::path dir, oldCwd;
  void SetUp() override {
    // Saved before the assertion below, since TearDown still runs when SetUp fails and needs a
    // directory to go back to. mkdtemp then replaces the X's in place, so it gets a string of its
    // own to write in.
    oldCwd = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "kivol-set-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    // Leave the directory before deleting it, or the process would be left with a current
    // directory that no longer exists.
    std::filesystem::current_path(oldCwd);
    std::filesystem::remove_all(dir);
  }
  void Run(const Keys& keys) {
    con.shots.clear();
    Script(Keys(keys).esc());
    SetDefaultsMenu(k);
  }
};

TEST_F(SetDefaults, StatusBlockMenuAndSample) {
  // Old text in another colour fills the field first. The 28 characters of the catalog line must
  // be followed by 31 blanks, and column 40, past the text, must have attribute 15 instead of
  // 0x1F.
  FastWrite(k, 2, 1, 0x1F, std::string(59, 'x'));
  Run(Keys());
  const Screen& s = Last();
  EXPECT_EQ(Row(s, 2, 1, 59), "Default catalog: CATALOG.CAT" + std::string(31, ' '));
  EXPECT_EQ(Row(s, 2, 60, 10), "Mem Free: ");
  EXPECT_EQ(Row(s, 3, 1, 20), "Archive-read: ON    ");
  EXPECT_EQ(Row(s, 4, 1, 20), "Title Screen: ON    ");
  EXPECT_EQ(Row(s, 5, 1, 17), "auto-Sort: OFF   ");
  EXPECT_EQ(Row(s, 6, 1, 35), "Active DEF-File: KIVOL.DEF" + std::string(9, ' '));
  EXPECT_EQ(Row(s, 12, 1, 7), "Colors:");
  for (int row : {2, 3, 6, 12}) EXPECT_EQ(CellAt(s, row, 1).attr, 15) << row;
  EXPECT_EQ(CellAt(s, 2, 40).attr, 15);
  EXPECT_EQ(Row(s, 7, 9, 6), "\xDA" + std::string(5, '\xC4'));  // the colour sample
  EXPECT_EQ(Row(s, 23, 1, 64), "  Colors  File  Title-screen  Print-settings  Mask-set  Def-file");
  EXPECT_EQ(Row(s, 24, 1, 56), "  Read-defaults  Write-defaults  auto-Sort  Archive-read");
  EXPECT_EQ(Row(s, 24, 65, 13), "<ESC> to exit");
  EXPECT_EQ(CellAt(s, 23, 3).attr, kHighlightAttr);

  // A long default catalog is written in full.
  d.DefaultCatalog = "C:\\" + std::string(57, 'L');
  Run(Keys());
  EXPECT_EQ(Row(Last(), 2, 1, 77), "Default catalog: C:\\" + std::string(57, 'L'));
}

TEST_F(SetDefaults, TogglesFlipEachTime) {
  Run(Keys().key('t').key('T').key('s').key('a'));
  // A screen is taken for each key, the closing ESC included, so four keys give five and shots[n]
  // shows the result of the first n keys.
  ASSERT_EQ(con.shots.size(), 5u);
  EXPECT_EQ(Row(con.shots[1], 4, 1, 20), "Title Screen: OFF   ");
  EXPECT_EQ(Row(con.shots[2], 4, 1, 20), "Title Screen: ON    ");
  EXPECT_EQ(Row(con.shots[3], 5, 1, 17), "auto-Sort: ON    ");
  EXPECT_EQ(Row(con.shots[4], 3, 1, 20), "Archive-read: OFF   ");
  EXPECT_TRUE(d.TitleScreen);
  EXPECT_TRUE(d.AutoSort);
  EXPECT_FALSE(d.ArchiveRead);
}

TEST_F(SetDefaults, KeyTypedAheadIsDiscarded) {
  k.term.kbd.queue = {'T'};
  Run(Keys());
  EXPECT_TRUE(d.TitleScreen);
}

TEST_F(SetDefaults, DefaultCatalogEntry) {
  Run(Keys().key('f').text("c:\\cat\\home.cat").enter());
  EXPECT_EQ(d.DefaultCatalog, "C:\\CAT\\HOME.CAT");
  EXPECT_EQ(Row(con.shots[1], 23, 1, 28), "Enter default catalog file: ");
  EXPECT_EQ(Row(con.shots[1], 24, 65, 14), "<ESC> to abort");
  EXPECT_EQ(k.cat.CatalogFileName, "");  // the current catalog is not touched
  for (Keys entry : {Keys().text("x").esc(), Keys().enter()}) {
    Keys keys = Keys().key('F');
    keys.codes.insert(keys.codes.end(), entry.codes.begin(), entry.codes.end());
    Run(keys);
    EXPECT_EQ(d.DefaultCatalog, "C:\\CAT\\HOME.CAT");
  }
}

TEST_F(SetDefaults, DefFileNameRules) {
  // A dot gets the whole entry refused, even as the first character. A blank ends the name but
  // stays in it: "MY SET" is cut to "MY " and becomes "MY .DEF".
  struct { Keys entry; std::string name; } cases[] = {
      {Keys().text("myset").enter(), "MYSET.DEF"},
      {Keys().text("MY.SET").enter(), "KIVOL.DEF"},
      {Keys().text("MY SET").enter(), "MY .DEF"},
      {Keys().text(".X").enter(), "KIVOL.DEF"},
      {Keys().text("a-b_c").enter(), "A-B_C.DEF"},
      {Keys().text("myset").esc(), "KIVOL.DEF"},
      {Keys().enter(), "KIVOL.DEF"},
  };
  for (auto& c : cases) {
    // Set back for each case, so that KIVOL.DEF at the end means the entry was refused and not
    // that an earlier name was left over.
    k.set.ActiveDefFile = "KIVOL.DEF";
    Keys keys = Keys().key('d');
    keys.codes.insert(keys.codes.end(), c.entry.codes.begin(), c.entry.codes.end());
    Run(keys);
    EXPECT_EQ(k.set.ActiveDefFile, c.name);
  }
  EXPECT_EQ(Row(con.shots[1], 23, 1, 34), "Enter alternate default filename: ");
  EXPECT_EQ(Row(con.shots[1], 24, 1, 52), "              EXTENSION OF '.DEF' WILL BE ADDED ... ");
  EXPECT_TRUE(std::filesystem::is_empty(dir));  // naming reads and writes nothing
}

TEST_F(SetDefaults, WriteAndReadTheActiveFile) {
  // W writes the named file; a new start reads it back.
  Run(Keys().key('D').text("myset").enter().key('T').key('W'));
  ASSERT_TRUE(std::filesystem::exists(dir / "MYSET.DEF"));
  Kivol fresh;
  ReadDefaults(fresh, "MYSET.DEF");
  EXPECT_FALSE(fresh.set.def.TitleScreen);

  // R reads the active file over the settings in memory.
  d.TitleScreen = true;
  // Both switches now differ from the file, so R has to change both for the checks to pass.
  d.AutoSort = true;
  Run(Keys().key('r'));
  EXPECT_FALSE(d.TitleScreen);
  EXPECT_FALSE(d.AutoSort);
  // A missing file leaves everything as it was.
  Run(Keys().key('D').text("none").enter().key('S').key('R'));
  EXPECT_TRUE(d.AutoSort);
}

TEST_F(SetDefaults, ArrowKeysOpenThePrintAndMaskDialogs) {
  // Down (second code 80, the P) opens print settings; Right (77, M) the masks.
  Run(Keys().ext(Key::Down).esc().ext(Key::Right).esc());
  // The screens alternate: menu, print dialog, menu, mask dialog, menu. The two ESC keys in the
  // script close the dialogs, and the one added by Run closes the menu.
  ASSERT_EQ(con.shots.size(), 5u);
  EXPECT_EQ(Row(con.shots[1], 4, 54, 16), " Print Settings ");
  EXPECT_EQ(Row(con.shots[3], 4, 54, 16), "  Mask Settings ");
  // Each dialog's region comes back as it was under it.
  EXPECT_EQ(Row(con.shots[2], 4, 46, 31), std::string(31, ' '));
  EXPECT_EQ(Row(con.shots[4], 4, 46, 31), std::string(31, ' '));
}

TEST_F(SetDefaults, ColoursDialogAndBack) {
  Run(Keys().key('c').key(' ').esc());
  EXPECT_EQ(d.Colors[0], 1);
  EXPECT_EQ(Row(Last(), 20, 1, 80), std::string(80, ' '));
  EXPECT_EQ(Row(Last(), 23, 1, 64), "  Colors  File  Title-screen  Print-settings  Mask-set  Def-file");
  EXPECT_EQ(CellAt(Last(), 7, 9).attr, 1 * 16 + 15);  // the sample in the new screen colours
}

}  // namespace
