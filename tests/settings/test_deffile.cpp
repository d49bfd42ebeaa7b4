/*
 * Writes and reads the defaults file and compares whole records or exact bytes. The file has 41
 * lines in a fixed order, and a reader takes them one by one into a record that starts with the
 * built-in values, so whatever is refused or not reached keeps its built-in value. Most tests
 * therefore build the expected record from the built-in one or from a known one, and compare both
 * through Fields. The last tests cover a failed write, and where a bare file name is looked for
 * and written back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "settings/deffile.h"
#include "run/kivol.h"
#include "support/screen_test.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace {

std::string Lines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// Every field of the record as one text, for comparing records.
std::string Fields(const Defaults& d) {
  std::string s = d.DefaultCatalog + "|";
  for (int c : d.Colors) s += std::to_string(c) + ",";
  for (bool b : {d.TitleScreen, d.AutoSort, d.ArchiveRead, d.IncludeActive, d.ExcludeActive}) s += b ? "1" : "0";
  for (int i = 1; i <= 7; ++i)
    s += std::string("|") + d.PrintItems[i].Selected + std::to_string(d.PrintItems[i].StartCol) + "/" +
         std::to_string(d.PrintItems[i].Width);
  for (int i = 1; i <= 9; ++i) s += "|[" + d.ExcludeList[i] + "][" + d.IncludeList[i] + "]";
  return s;
}

// The order of the lines is the file format: the catalog name, nine colours, five switches, seven
// print items, nine pairs of an exclude and an include mask, and the file's own name. A print item
// is its mark followed by the start column and the width, each right-justified in four places: "*"
// + "   5" + "  14".
const std::string kBuiltIn = Lines({
    "CATALOG.CAT", "0", "15", "1", "10", "7", "4", "3", "10", "14", "1", "0", "1", "0", "0",
    "*   5  14", "*  20   9", "*  30   9", "*  40  40", "    0  14", "    0  65", "*   0  60",
    "            ", "*.COM", "            ", "*.EXE", "            ", "*.TXT", "            ", "*.DOC",
    "            ", "*.ARC", "            ", "            ", "            ", "            ",
    "            ", "            ", "            ", "            ", "KIVOL.DEF"});

}  // namespace

TEST(DefaultsFile, BuiltInValuesWrittenByteForByte) {
  TempDir dir;
  // The bare name is resolved against the current directory, so the test must enter its own before
  // writing.
  dir.Enter();
  Kivol k;
  WriteDefaults(k, "KIVOL.DEF");
  EXPECT_EQ(ReadBytes(dir / "KIVOL.DEF"), kBuiltIn);
}

TEST(DefaultsFile, ExtremeValuesWrittenAndReadBackEqual) {
  // Each record holds values at the ends of what the dialogs can give.
  std::vector<std::function<void(Defaults&)>> records = {
      [](Defaults& d) {
        d.DefaultCatalog = std::string(80, 'D');
        for (int i = 0; i < 9; ++i) d.Colors[i] = static_cast<int16_t>(15 - i);
        d.TitleScreen = false;
        d.AutoSort = d.IncludeActive = d.ExcludeActive = true;
        d.ArchiveRead = false;
        // Three digits in four places leave a blank in front, so 255 and 255 still read back as
        // two numbers.
        for (int i = 1; i <= 7; ++i) d.PrintItems[i] = {i % 2 ? '*' : ' ', 255, 255};
        for (int i = 1; i <= 9; ++i) {
          d.ExcludeList[i] = "*.X" + std::to_string(i);
          // Blanks are part of a mask: one of twelve blanks and one with a blank at each end must
          // come back unchanged, as must a byte above 127.
          d.IncludeList[i] = i == 9 ? std::string(12, ' ') : " \x82" + std::to_string(i) + " ";
        }
      },
      [](Defaults& d) {
        d.DefaultCatalog = "\xFF";
        for (auto& c : d.Colors) c = 0;
        for (int i = 1; i <= 7; ++i) d.PrintItems[i] = {' ', 0, 1};
        for (int i = 1; i <= 9; ++i) d.ExcludeList[i] = d.IncludeList[i] = std::string(i, '?');
      },
      [](Defaults& d) {
        for (auto& c : d.Colors) c = 15;
        // Start column and width add up to 256 for each item, from 1 and 255 for item 1 to 7 and
        // 249 for item 7.
        for (int i = 1; i <= 7; ++i) d.PrintItems[i] = {'*', static_cast<int16_t>(i), static_cast<int16_t>(256 - i)};
        for (int i = 1; i <= 9; ++i) d.IncludeList[i] = std::string(12, '\xDB');
      },
  };
  TempDir dir;
  for (size_t r = 0; r < records.size(); ++r) {
    Kivol k;
    records[r](k.set.def);
    WriteDefaults(k, dir / "MINE.DEF");
    // A new Kivol holds the built-in values, so whatever matches the odd record must have come
    // from the file.
    Kivol back;
    ReadDefaults(back, dir / "MINE.DEF");
    EXPECT_EQ(Fields(back.set.def), Fields(k.set.def)) << "record " << r;
    // A copy under another name reads the same: the last line is ignored.
    WriteBytes(dir / "COPY.DEF", ReadBytes(dir / "MINE.DEF"));
    Kivol copy;
    ReadDefaults(copy, dir / "COPY.DEF");
    EXPECT_EQ(Fields(copy.set.def), Fields(k.set.def)) << "record " << r;
  }
}

TEST(DefaultsFile, ValuesNoDialogGivesAreRefusedOneByOne) {
  // A file of values that all differ from the built-in ones; each case
  // spoils one line. The field of that line keeps its built-in value and
  // every other line is read as written.
  Defaults mine;
  mine.DefaultCatalog = "MINE.CAT";
  // Gives 5 to 13, all within the accepted 0-15 and each different from the built-in colour of the
  // same role.
  for (int i = 0; i < 9; ++i) mine.Colors[i] = static_cast<int16_t>(i + 5);
  mine.TitleScreen = false;
  mine.AutoSort = mine.IncludeActive = mine.ExcludeActive = true;
  mine.ArchiveRead = false;
  for (int i = 1; i <= 7; ++i) mine.PrintItems[i] = {' ', static_cast<int16_t>(i * 3), static_cast<int16_t>(i * 2)};
  for (int i = 1; i <= 9; ++i) {
    mine.ExcludeList[i] = "*.E" + std::to_string(i);
    mine.IncludeList[i] = "*.I" + std::to_string(i);
  }
  TempDir dir;
  std::vector<std::string> lines;
  {
    Kivol k;
    k.set.def = mine;
    WriteDefaults(k, dir / "MINE.DEF");
    std::string bytes = ReadBytes(dir / "MINE.DEF");
    // Splits the file at its CR LF pairs and drops them; they are put back when a case's file is
    // joined together.
    for (size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(bytes.substr(at, end - at));
    // 1 name + 9 colours + 5 switches + 7 print items + 18 masks + 1 file name = 41.
    ASSERT_EQ(lines.size(), 41u);
  }
  struct Case {
    int line;          // 1 to 41
    const char* text;  // put in its place
    std::function<void(Defaults&)> keep;  // the fields as read: refused ones keep their built-in values
  };
  const Defaults b;
  // Accepted are colours 0-15, start columns 0-255 and widths 1-255, and each part of a print line
  // is judged by itself: "X 256 255" loses its mark and start column but keeps the width. The two
  // numbers are parted by blanks and not by position, so "*   51000" holds the single number
  // 51000. A switch line must be a number, and 70000, which does not fit in 16 bits, is refused.
  const Case cases[] = {
      {1, "", [&](Defaults& d) { d.DefaultCatalog = b.DefaultCatalog; }},
      {2, "16", [&](Defaults& d) { d.Colors[0] = b.Colors[0]; }},
      {3, "-1", [&](Defaults& d) { d.Colors[1] = b.Colors[1]; }},
      {4, "x3", [&](Defaults& d) { d.Colors[2] = b.Colors[2]; }},
      {10, "", [&](Defaults& d) { d.Colors[8] = b.Colors[8]; }},
      {11, "on", [&](Defaults& d) { d.TitleScreen = b.TitleScreen; }},
      {12, "70000", [&](Defaults& d) { d.AutoSort = b.AutoSort; }},
      // The line a width of 1000 once made: the start column refused, no width.
      {16, "*   51000", [&](Defaults& d) { d.PrintItems[1].StartCol = b.PrintItems[1].StartCol;
                                          d.PrintItems[1].Width = b.PrintItems[1].Width;
                                          d.PrintItems[1].Selected = '*'; }},
      {17, "*   6   0", [&](Defaults& d) { d.PrintItems[2].Selected = '*'; d.PrintItems[2].Width = b.PrintItems[2].Width; }},
      {18, "X 256 255", [&](Defaults& d) { d.PrintItems[3].Selected = b.PrintItems[3].Selected;
                                          d.PrintItems[3].StartCol = b.PrintItems[3].StartCol;
                                          d.PrintItems[3].Width = 255; }},
      {19, " -1 -100", [&](Defaults& d) { d.PrintItems[4].StartCol = b.PrintItems[4].StartCol;
                                         d.PrintItems[4].Width = b.PrintItems[4].Width; }},
      {22, "", [&](Defaults& d) { d.PrintItems[7] = b.PrintItems[7]; }},
      // An empty mask is one the file holds and reads back: it matches every name.
      {23, "", [&](Defaults& d) { d.ExcludeList[1] = ""; }},
      {40, "", [&](Defaults& d) { d.IncludeList[9] = ""; }},
  };
  for (const Case& c : cases) {
    std::string bytes;
    // Lines count from 1 in the cases and from 0 in the vector. Just the one line is replaced, so
    // a reader that lost its place after a refusal would show in the fields that follow.
    for (int i = 1; i <= 41; ++i) bytes += (i == c.line ? std::string(c.text) : lines[i - 1]) + "\r\n";
    WriteBytes(dir / "T.DEF", bytes);
    Kivol k;
    ReadDefaults(k, dir / "T.DEF");
    // The expected record starts as the one written, and the case puts back the built-in value of
    // what was refused.
    Defaults want = mine;
    c.keep(want);
    EXPECT_EQ(Fields(k.set.def), Fields(want)) << "line " << c.line << ": " << c.text;
  }
}

TEST(DefaultsFile, MissingAndShortFilesKeepWhatTheyDoNotReach) {
  struct Case {
    const char* name;
    std::string bytes;
    std::function<void(Defaults&)> expect;  // applied to the built-in record
  };
  const Case cases[] = {
      {"empty file", "", [](Defaults&) {}},
      {"first line only, bare LF", "MY.CAT\n", [](Defaults& d) { d.DefaultCatalog = "MY.CAT"; }},
      {"colours outside 0-15 are not taken, the rest is read",
       Lines({"A.CAT", "99", "-1", "16", "5", "5", "5", "5", "5", "5", "0"}),
       [](Defaults& d) {
         d.DefaultCatalog = "A.CAT";
         for (int i = 3; i < 9; ++i) d.Colors[i] = 5;
         d.TitleScreen = false;
       }},
      {"switches: 2 and -1 are on",
       Lines({"A.CAT", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "2", "-1", "0", "1"}),
       [](Defaults& d) {
         d.DefaultCatalog = "A.CAT";
         for (auto& c : d.Colors) c = 0;
         // The tenth 0 is the title screen switch; the 2 and the -1 after it are any non-zero
         // number, which means on.
         d.TitleScreen = false; d.AutoSort = true; d.ArchiveRead = true;
         d.IncludeActive = false; d.ExcludeActive = true;
       }},
      {"print items: blank is not selected, * is",
       Lines({"A.CAT", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1", "0", "1", "0", "0",
              " 7 8", "*  9   10"}),
       [](Defaults& d) {
         d.DefaultCatalog = "A.CAT";
         for (auto& c : d.Colors) c = 0;
         // The first character is the mark, here a blank, and the numbers may stand closer
         // together than WriteDefaults puts them.
         d.PrintItems[1] = {' ', 7, 8};
         d.PrintItems[2] = {'*', 9, 10};
       }},
      {"lone CR line ends", "B.CAT\r1\r2\r",
       [](Defaults& d) { d.DefaultCatalog = "B.CAT"; d.Colors[0] = 1; d.Colors[1] = 2; }},
      {"masks as they stand, cut to 12; file ends inside the list",
       Lines({"A.CAT", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1", "0", "1", "0", "0",
              "*   5  14", "*  20   9", "*  30   9", "*  40  40", "    0  14", "    0  65", "*   0  60",
              " *.BAK", "*.TOOLONGEXTENSION", "            "}),
       [](Defaults& d) {
         d.DefaultCatalog = "A.CAT";
         for (auto& c : d.Colors) c = 0;
         d.ExcludeList[1] = " *.BAK";
         // Two characters of "*." and ten of the extension make the twelve that are kept.
         d.IncludeList[1] = "*.TOOLONGEXT";
         // The file ends after this exclude mask, so its partner IncludeList[2] stays the built-in
         // "*.EXE".
         d.ExcludeList[2] = std::string(12, ' ');
       }},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteBytes(dir / "T.DEF", c.bytes);
    Kivol k;
    ReadDefaults(k, dir / "T.DEF");
    Defaults want;
    c.expect(want);
    EXPECT_EQ(Fields(k.set.def), Fields(want)) << c.name;
  }
  Kivol k;
  // A file that does not exist leaves the whole record as it was built.
  ReadDefaults(k, dir / "NONE.DEF");
  EXPECT_EQ(Fields(k.set.def), Fields(Defaults()));
}

TEST(DefaultsFile, FailedWriteKeepsTheOldFileAndSaysSo) {
  // The message is gone again by the time WriteDefaults returns, so the console keeps row 23 of
  // every screen presented to it.
  struct Recorder : HeadlessConsole {
    std::vector<std::string> row23;
    void Present(const Screen& s) override {
      std::string t;
      for (int c = 1; c <= 80; ++c) t.push_back(static_cast<char>(CellAt(s, 23, c).ch));
      row23.push_back(t);
    }
  } rec;
  TempDir dir;
  Kivol k;
  k.term.con = &rec;
  // A directory that already bears the file's name makes the write fail whatever rights the user
  // has.
  std::filesystem::create_directory(dir / "SUB.DEF");
  // The message waits for a key, so one must be scripted before the write.
  rec.script.push_back('q');
  WriteDefaults(k, dir / "SUB.DEF");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "SUB.DEF"));
  EXPECT_TRUE(k.term.kbd.queue.empty() && rec.script.empty());  // the key that dismissed the message is taken
  bool shown = false;
  // The message may be on just some of the presented screens; one is enough.
  for (const auto& r : rec.row23) shown |= r.find(" ERROR WRITING THE DEFAULTS FILE -- NOT SAVED ") != std::string::npos;
  EXPECT_TRUE(shown);
  EXPECT_EQ(ScrRowTrim(k, 23), "");

  // A good write replaces the old file.
  WriteBytes(dir / "OLD.DEF", "old");
  WriteDefaults(k, dir / "OLD.DEF");
  // Thirteen bytes are the 11 of the name and its CR LF, so nothing of the old text is left in
  // front.
  EXPECT_EQ(ReadBytes(dir / "OLD.DEF").substr(0, 13), "CATALOG.CAT\r\n");
}

// A bare name is found in the current directory first, then in the user's
// settings folder; it is written back where it was found, and a new one is
// made in the current directory.
TEST(DefaultsFile, CurrentDirectoryThenTheSettingsFolder) {
  struct Case {
    const char* what;
    bool inCwd, inConfig;
    const char* configName;  // its name in the settings folder
    std::string readFrom;    // whose values are read: "cwd", "config" or "" (built in)
    std::string writtenTo;   // where the write goes
  } cases[] = {
      {"only in the settings folder", false, true, "KIVOL.DEF", "config", "config"},
      {"in any case there", false, true, "kivol.def", "config", "config"},
      {"in both: the current directory wins", true, true, "KIVOL.DEF", "cwd", "cwd"},
      {"in neither: a new one here", false, false, "KIVOL.DEF", "", "cwd"},
  };
  for (const Case& c : cases) {
    // New directories for each case, so that a file written by one case cannot be found by the
    // next.
    TempDir cwd, xdg;
    cwd.Enter();
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before setenv, which may invalidate the pointer; old itself is used
    // later only to tell whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", xdg.path.c_str(), 1);
    std::filesystem::create_directories(xdg / "kivol");
    const std::string configFile = xdg / (std::string("kivol/") + c.configName);
    // Swaps the first line of the built-in file for another catalog name. The two files then
    // differ in that name alone, which tells which of them was read.
    auto withCatalog = [](const char* name) {
      std::string s = kBuiltIn;
      return std::string(name) + s.substr(s.find("\r\n"));
    };
    if (c.inConfig) WriteBytes(configFile, withCatalog("FROMXDG.CAT"));
    if (c.inCwd) WriteBytes(cwd / "KIVOL.DEF", withCatalog("FROMCWD.CAT"));
    {
      // One Kivol does both the read and the write under the same bare name, as a run of the
      // program would; the write must go to the file the read found, under the spelling it has
      // there.
      Kivol k;
      ReadDefaults(k, "KIVOL.DEF");
      const std::string want = c.readFrom == "cwd" ? "FROMCWD.CAT" : c.readFrom == "config" ? "FROMXDG.CAT" : "CATALOG.CAT";
      EXPECT_EQ(k.set.def.DefaultCatalog, want) << c.what;
      k.set.def.DefaultCatalog = "WRITTEN.CAT";
      WriteDefaults(k, "KIVOL.DEF");
    }
    const std::string target = c.writtenTo == "cwd" ? cwd / "KIVOL.DEF" : configFile;
    EXPECT_EQ(ReadBytes(target).substr(0, 11), "WRITTEN.CAT") << c.what;
    if (c.writtenTo == "config") {
      EXPECT_FALSE(std::filesystem::exists(cwd / "KIVOL.DEF")) << c.what << ": nothing new in the current directory";
    } else if (c.inConfig) {
      EXPECT_EQ(ReadBytes(configFile).substr(0, 11), "FROMXDG.CAT") << c.what << ": the other file is left alone";
    }
    // A variable that was not set before is removed again, as an empty one is not the same as
    // none.
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
}

// Start-up's look for a defaults file that is not in the current folder
// searches that folder once and lists nothing, whatever it holds; one that
// is there costs no search.
TEST(DefaultsFile, AMissingDefaultsFileIsSearchedForOnce) {
  TempDir dir;
  dir.Enter();
  // This folder is never created, so the settings folder cannot supply the file either.
  ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
  // With 500 files about, work done per directory entry would show up in the counters.
  for (int i = 0; i < 500; ++i) WriteBytes(dir / ("file" + std::to_string(i) + ".dat"), "");
  Kivol k;
  ReadDefaults(k, "KIVOL.DEF");
  // The search may be counted under either name, so the test holds the sum to one.
  EXPECT_EQ(k.dos.hostLookups.nameScans + k.dos.hostLookups.spellingSearches, 1u);
  EXPECT_EQ(k.dos.hostLookups.listings, 0u);
  WriteDefaults(k, "KIVOL.DEF");
  // The missing file left the built-in values in place, and the write made the file here for the
  // second half of the test.
  EXPECT_EQ(ReadBytes(dir / "KIVOL.DEF"), kBuiltIn);
  // Cleared so that the second read is counted by itself: a file present under the exact name must
  // need no search.
  k.dos.hostLookups = {};
  ReadDefaults(k, "KIVOL.DEF");
  EXPECT_EQ(k.dos.hostLookups.nameScans + k.dos.hostLookups.spellingSearches, 0u);
  EXPECT_EQ(k.dos.hostLookups.listings, 0u);
}
