/*
 * Checks how ApplyConfiguration combines the settings file kivol.conf with the drive options of
 * the command line and stores the result in a Kivol: drives, volume labels, printer, jobs, long
 * names and screen mode. A test writes the file with Conf, presets the fields that the command
 * line would have set, makes the call, and then looks at the state or at the error text. What the
 * command line gave wins over the file, and a bad line or option makes the call return false with
 * a message naming its place. The file is found through XDG_CONFIG_HOME, which belongs to the
 * whole process, so the fixture points it at a temporary directory and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/config.h"
#include "dos/dos.h"
#include "support/datahome.h"
#include "support/dos_util.h"

namespace {

// A configuration home of its own for each test.
struct Config : ::testing::Test {
  TempDir t;
  std::string oldXdg;
  // Tells a variable that was unset from one set to an empty value, so that TearDown can restore
  // either state.
  bool hadXdg = false;
  void SetUp() override {
    // The value is copied into a string before setenv runs, since the pointer from getenv may not
    // outlive a change to the variable.
    if (const char* x = std::getenv("XDG_CONFIG_HOME")) { hadXdg = true; oldXdg = x; }
    setenv("XDG_CONFIG_HOME", (t / "cfg").c_str(), 1);
    // mkdir makes one level at a time, so the parent has to come before kivol.
    mkdir((t / "cfg").c_str(), 0755);
    mkdir((t / "cfg/kivol").c_str(), 0755);
    mkdir((t / "dir").c_str(), 0755);
    WriteFile(t / "dir/here.txt", "1");
  }
  void TearDown() override {
    if (hadXdg) setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  void Conf(const std::string& text) { WriteFile(t / "cfg/kivol/kivol.conf", text); }
  Kivol k;
  std::string err;
};

}  // namespace

TEST_F(Config, MissingFileLeavesTheDefaults) {
  EXPECT_TRUE(ApplyConfiguration(k, {}, err)) << err;
  EXPECT_EQ(ChangeDir(k.dos, "C:\\"), DosErr::Ok);
  // A letter that is not mapped gives InvalidDrive; a mapped drive whose source is missing gives
  // NotReady, as E: does in the next test.
  EXPECT_EQ(ChangeDir(k.dos, "D:\\"), DosErr::InvalidDrive);
  EXPECT_EQ(k.prn.printerDest, "lp");
}

TEST_F(Config, FileAndOptionsMapDrives) {
  // The text mixes a comment, an empty line, blanks around a line, a small drive letter and an
  // equals sign without blanks, all of which must be accepted.
  Conf("# drives\n\n  drive D = " + t.path + "/dir  \ndrive e=" + t.path + "/dir\nprinter = /dev/null\n");
  ASSERT_TRUE(ApplyConfiguration(k, {"F=" + t.path + "/dir", "e=" + t.path + "/nothing"}, err)) << err;
  EXPECT_EQ(k.prn.printerDest, "/dev/null");
  for (const char* d : {"D:\\", "F:\\"}) {
    ASSERT_EQ(ChangeDir(k.dos, d), DosErr::Ok) << d;
    EXPECT_TRUE(ListCurrent(k).count("HERE.TXT")) << d;
  }
  // The command line replaced the file's E:, with a source not there yet.
  EXPECT_EQ(ChangeDir(k.dos, "E:\\"), DosErr::NotReady);
  EXPECT_EQ(ChangeDir(k.dos, "C:\\"), DosErr::Ok);  // C: stays the host root
}

TEST_F(Config, PrinterOnTheCommandLineWins) {
  Conf("printer = /tmp/from-file\n");
  k.prn.printerDest = "/tmp/from-option";
  // The destination is "lp" even when nobody chose one, so its value cannot show that the command
  // line set it; this flag does.
  k.dos.printerFromCommandLine = true;
  ASSERT_TRUE(ApplyConfiguration(k, {}, err)) << err;
  EXPECT_EQ(k.prn.printerDest, "/tmp/from-option");
}

TEST_F(Config, JobsFromTheFileUnlessTheCommandLineSetsThem) {
  Conf("jobs = 3\n");
  ASSERT_TRUE(ApplyConfiguration(k, {}, err)) << err;
  EXPECT_EQ(k.dos.jobs, 3);
  Kivol kk;
  // No flag goes with this one: a number already present is enough for the 3 in the file to be
  // passed over.
  kk.dos.jobs = 1;  // --jobs 1
  ASSERT_TRUE(ApplyConfiguration(kk, {}, err)) << err;
  EXPECT_EQ(kk.dos.jobs, 1);
}

TEST_F(Config, LongNamesFromTheFileUnlessTheCommandLineSetsThem) {
  struct Case { const char* conf; bool commandLine, want; } cases[] = {
      {"", false, false},
      {"long-names = comment\n", false, true},
      {"long-names=comment\n", false, true},
      {"long-names = off\n", false, false},
      {"long-names = off\n", true, true},  // --long-names
  };
  for (const Case& c : cases) {
    Conf(c.conf);
    Kivol kk;
    // Value and flag are set together, as the option would do. In the last row the file says off,
    // and the flag is what keeps the value on.
    kk.rd.LongNames = kk.rd.longNamesFromCommandLine = c.commandLine;
    ASSERT_TRUE(ApplyConfiguration(kk, {}, err)) << c.conf << err;
    EXPECT_EQ(kk.rd.LongNames, c.want) << c.conf;
  }
}

TEST_F(Config, TheModernScreenFromTheFileUnlessTheCommandLineSetsIt) {
  struct Case { const char* conf; bool commandLine, want; } cases[] = {
      {"", false, false},
      {"screen = modern\n", false, true},
      {"screen=classic\n", false, false},
      {"screen = classic\n", true, true},  // --modern
  };
  for (const Case& c : cases) {
    Conf(c.conf);
    Kivol kk;
    kk.ui.modernScreen = kk.ui.modernFromCommandLine = c.commandLine;
    ASSERT_TRUE(ApplyConfiguration(kk, {}, err)) << c.conf << err;
    EXPECT_EQ(kk.ui.modernScreen, c.want) << c.conf;
  }
  Conf("screen = wide\n");
  Kivol kk;
  EXPECT_FALSE(ApplyConfiguration(kk, {}, err));
  EXPECT_NE(err.find("kivol.conf:1: expected: screen = modern (or classic)"), std::string::npos) << err;
}

// label=NAME on a drive line: the directory is remembered under that label,
// so that reading it names the volume.
TEST_F(Config, LabelOnADriveLineIsRemembered) {
  DataHome data;
  mkdir((t / "My Photos").c_str(), 0755);
  // Both the path and the label contain a blank, so neither can be taken to end at one. G: names a
  // directory that does not exist, and its label line is accepted all the same.
  Conf("drive D = " + t.path + "/My Photos label=photos 26\ndrive E = " + t.path + "/dir\n"
       "drive G = " + t.path + "/not/yet label=LATER\n");
  ASSERT_TRUE(ApplyConfiguration(k, {}, err)) << err;
  std::string label;
  ASSERT_EQ(ChangeDir(k.dos, "D:\\"), DosErr::Ok);
  ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
  // The label comes back in capitals and padded to the 11 characters of a DOS volume label: nine
  // here, then two blanks.
  EXPECT_EQ(label, "PHOTOS 26  ");
  ASSERT_EQ(ChangeDir(k.dos, "E:\\"), DosErr::Ok);
  EXPECT_EQ(LabelSearch(k.dos, label), DosErr::FileNotFound);
}

// A labels file that cannot be written leaves the directory unlabelled and
// says so, naming the line; the drive is mapped all the same.
TEST_F(Config, LabelTheLabelsFileCannotKeepIsSaid) {
  DataHome data;
  WriteFile(t / "plain", "a file, no folder");
  setenv("XDG_DATA_HOME", (t / "plain").c_str(), 1);  // no folder can be made in it, even by root
  Conf("\ndrive D = " + t.path + "/dir label=photos\n");
  // A label that cannot be kept is reported here and not in err, and the call still succeeds.
  std::vector<std::string> notes;
  ASSERT_TRUE(ApplyConfiguration(k, {}, err, &notes)) << err;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("kivol.conf:2: label=PHOTOS is not remembered for " + t.path + "/dir: cannot make the folder " +
                          t.path + "/plain/kivol: "),
            std::string::npos)
      << notes[0];
  std::string label;
  ASSERT_EQ(ChangeDir(k.dos, "D:\\"), DosErr::Ok);
  EXPECT_EQ(LabelSearch(k.dos, label), DosErr::FileNotFound);
  // Written, it is no news.
  setenv("XDG_DATA_HOME", data.path.c_str(), 1);
  notes.clear();
  ASSERT_TRUE(ApplyConfiguration(k, {}, err, &notes)) << err;
  EXPECT_TRUE(notes.empty());
}

TEST_F(Config, NulInALineIsRefusedWhereverItIs) {
  // Built from a count and a character, because a string made from the literal "\0" would stop at
  // the NUL and be empty.
  const std::string nul(1, '\0');
  const std::string lines[] = {
      nul + "drive D = /tmp",      "drive D = /tmp" + nul + "/x", "drive D = /tmp" + nul,
      "jobs = 3" + nul,            "printer = lp" + nul + "junk", "long-names = off" + nul,
      "drive D = /tmp label=A" + nul + "B", "# a comment" + nul,
  };
  for (const std::string& line : lines) {
    // The good first line makes sure that the number in the message is that of the bad line.
    Conf("jobs = 2\n" + line + "\n");
    Kivol kk;
    std::string e;
    EXPECT_FALSE(ApplyConfiguration(kk, {}, e)) << EscapeControls(line);
    EXPECT_NE(e.find("kivol.conf:2: a NUL byte in the line: "), std::string::npos) << e;
    EXPECT_NE(e.find("\\x00"), std::string::npos) << e;
  }
}

TEST_F(Config, GlobAndRepeatsAreDiskettesInNameOrder) {
  if (!HaveTool("mkfs.fat")) GTEST_SKIP() << "dosfstools is not installed";
  // The images are made in the order b, a, c, so finding DISKA, DISKB, DISKC below shows that the
  // pattern's matches are sorted by name.
  for (std::string n : {"b", "a", "c"}) {
    // Small and capital letters are 32 apart in ASCII: 'a' is 97 and 'A' 65.
    std::string up(1, char(n[0] - 32));
    // mkfs.fat counts the size in blocks of 1024 bytes, so each image is a 160 KB diskette.
    ASSERT_EQ(Sh("mkfs.fat -n DISK" + up + " -C " + t.path + "/" + n + ".img 160 >/dev/null"), 0);
  }
  // A: gets its diskettes from one pattern, B: from the option given twice, which adds the second
  // image instead of replacing the first.
  ASSERT_TRUE(ApplyConfiguration(k, {"A=" + t.path + "/*.img", "B=" + t.path + "/c.img", "B=" + t.path + "/a.img"}, err))
      << err;
  std::string label;
  for (const char* want : {"DISKA", "DISKB", "DISKC"}) {
    ASSERT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
    ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
    EXPECT_EQ(label, std::string(want) + "      ");
    // Ends the use of this diskette, so the next ChangeDir finds the one after it. Drives are
    // counted from 0 here, A: being 0 and B: 1. After the third diskette A: has none left and is
    // NotReady.
    VolumeJoined(k.dos, 0);
  }
  EXPECT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::NotReady);
  // Repeated options keep the order they were given in, c before a; only the matches of a pattern
  // are sorted.
  for (const char* want : {"DISKC", "DISKA"}) {
    ASSERT_EQ(ChangeDir(k.dos, "B:\\"), DosErr::Ok);
    ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
    EXPECT_EQ(label, std::string(want) + "      ");
    VolumeJoined(k.dos, 1);
  }
}

TEST_F(Config, BadLinesAndOptionsAreRefusedWithTheirPlace) {
  struct Case { const char* conf; std::vector<std::string> opts; const char* inErr; } cases[] = {
      {"drive D\n", {}, "kivol.conf:1"},
      {"\n\ndrive DD = /tmp\n", {}, "kivol.conf:3"},
      {"drive 1 = /tmp\n", {}, "kivol.conf:1"},
      {"drive D =\n", {}, "kivol.conf:1"},
      {"colour = red\n", {}, "kivol.conf:1"},
      {"printer\n", {}, "kivol.conf:1"},
      {"jobs = 0\n", {}, "kivol.conf:1"},
      {"\njobs = many\n", {}, "kivol.conf:2"},
      {"jobs\n", {}, "kivol.conf:1"},
      {"long-names = yes\n", {}, "kivol.conf:1: expected: long-names = comment (or off)"},
      {"drive D = /tmp label=\n", {}, "kivol.conf:1: a label has 1 to 11 characters"},
      {"drive D = /tmp label=TWELVE CHARS\n", {}, "a label has 1 to 11 characters"},
      {"drive D = /dev/null label=X\n", {}, "label= is for a directory"},
      {"long-names\n", {}, "kivol.conf:1"},
      {"drive D = /no/such/*.img\n", {}, "no file matches"},
      {"", {"D"}, "--drive D"},
      {"", {"=/tmp"}, "--drive =/tmp"},
      {"", {"DE=/tmp"}, "--drive DE=/tmp"},
      {"", {"D="}, "--drive D="},
  };
  for (const Case& c : cases) {
    Conf(c.conf);
    Kivol kk;
    std::string e;
    EXPECT_FALSE(ApplyConfiguration(kk, c.opts, e)) << c.conf;
    EXPECT_NE(e.find(c.inErr), std::string::npos) << e;
  }
}

TEST_F(Config, BadLinesAreShownCutAndWithTheirControlBytesEscaped) {
  const std::string huge(10'000'000, 'x');
  // Quoted text is cut after 80 characters and ends in "...". Control bytes are written out as \x
  // and two digits, a tab as \x09, so none of them reaches the terminal raw. In the row starting
  // with "key ", those 4 characters and 76 of the stray bytes make up the 80.
  struct Case {
    std::string conf;
    std::string want;  // the message after "kivol.conf:"
  } cases[] = {
      {"# ok\ncolour = \x1b[31mred\x07\n", "2: unknown setting: colour = \\x1b[31mred\\x07"},
      {"drive \x1b]0;title\x07\n", "1: expected: drive X = SOURCE: drive \\x1b]0;title\\x07"},
      {"\n\n\n" + huge + "\n", "4: unknown setting: " + std::string(80, 'x') + "..."},
      {"printer\t= \n", "1: expected: printer = DEST: printer\\x09="},
      {"", ""},  // 80 characters, not bytes: filled in below
      // Bytes that continue no character each count as one.
      {"key " + std::string(200, '\x86') + "\n", "1: unknown setting: key " + std::string(76, '\x86') + "..."},
      {"drive D = /no/such/\x1b[2J*.img\n", "1: no file matches /no/such/\\x1b[2J*.img"},
  };
  // Index 4 is the empty row of the table and must be changed if rows are put in before it. The
  // letter takes two bytes, so 100 of them are 200 bytes, and the cut at 80 characters keeps 160.
  for (int i = 0; i < 100; ++i) cases[4].conf += "\xc3\xa9";  // é: a cut never splits it
  cases[4].want = "1: unknown setting: ";
  for (int i = 0; i < 80; ++i) cases[4].want += "\xc3\xa9";
  cases[4].want += "...";
  for (const Case& c : cases) {
    Conf(c.conf);
    Kivol kk;
    std::string e;
    ASSERT_FALSE(ApplyConfiguration(kk, {}, e));
    const size_t at = e.find("kivol.conf:");
    ASSERT_NE(at, std::string::npos) << e.substr(0, 200);
    // 11 is the length of "kivol.conf:". The longest expected text is 183 bytes, so a message that
    // was not cut would still differ within the 400 compared.
    EXPECT_EQ(e.substr(at + 11).substr(0, 400), c.want);  // a failure shows no 10 MB line
  }
  // The command line's options are shown the same way.
  std::string e;
  // An empty file adds no error of its own, so the message can only be about the option.
  Conf("");
  EXPECT_FALSE(ApplyConfiguration(k, {"D\x1b[2J"}, e));
  EXPECT_EQ(e, "--drive D\\x1b[2J: expected X=SOURCE with a drive letter A-Z");
}
