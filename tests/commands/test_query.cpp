// find, list, export and duplicates on a hand-built catalog: their lines,
// their exit codes, and agreement with the View screen's Find and Print.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "browse/list_box.h"
#include "support/reporter.h"
#include "browse/search.h"
#include "browse/view.h"
#include "commands/commands_test.h"
#include "cp437/cp437.h"
#include "run/print_state.h"
#include "settings/deffile.h"
#include "cp437/text.h"

namespace {

// Google Test builds a new fixture object for each test, so a test may rename, overwrite or add
// catalogs in its own folder without touching the next one. Since the folder is also the current
// directory, a bare CATALOG.CAT on a command line and dir / "CATALOG.CAT" in the test mean the
// same file.
struct Query : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);  // no defaults file of the user's
    dir.Enter();  // the catalog by name
    WriteSample(dir);
  }
};

// The catalog keeps its text in code page 437 while the commands print UTF-8, so strings taken
// from catalog entries have to pass through here before they can be compared with command output.
std::string Utf8Of(std::string_view cp437) {
  std::string s;
  AppendCp437AsUtf8(s, cp437);
  return s;
}

}  // namespace

// The exit codes follow grep: 0 when something is listed, 1 when nothing matches, 2 for a command
// line or catalog that cannot be used. An output line is path, size, date and comment with tabs
// between; an entry without a date keeps its empty column, so the comment stays in the fourth
// place.
TEST_F(Query, FindLinesAndExitCodes) {
  // Whether err is empty decides how a row is judged. A row that gives err leaves its out
  // unchecked, so expected output written there would have no effect.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // exact, unless err is given
    std::string err;  // a part of standard error
  } cases[] = {
      {{"find"}, 0,
       "C:\\TOOLS:\t0\t\tsecond volume\n"
       "C:\\TOOLS:\\README.TXT\t1234\t\t\n"
       "C:\\TOOLS:\\TOOL.EXE\t17\t2000-01-01\t\n"
       "DISK7:\t362496\t\tbackup disk \xC3\xBC\n"
       "DISK7:\\UTIL\\README.TXT\t1234\t1989-01-20\t\n"
       "DISK7:\\UTIL\\OLD\t-1\t1989-01-20\told things \xC3\xBC\xC3\x9C \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n"
       "DISK7:\\UTIL\\PACK.ARC\t99\t1989-01-20\t\n"
       "DISK7:\\UTIL\\PACK.ARC\\MEMBER.TXT\t500\t1989-01-21\tin the archive\n"
       "DISK7:\\BIG.DAT\t5000000000\t1989-01-21\ttaxes, \"1989\"\n"
       "DISK7:\\TOOL.EXE\t17\t1989-01-21\t\n"
       "EMPTY:\t1000000\t\t\n",
       ""},
      {{"find", "--name", "*.xyz"}, 1, "", ""},
      {{"find", "--name=tool", "--name", "BIG*"}, 0,
       "C:\\TOOLS:\\TOOL.EXE\t17\t2000-01-01\t\n"
       "DISK7:\\BIG.DAT\t5000000000\t1989-01-21\ttaxes, \"1989\"\n"
       "DISK7:\\TOOL.EXE\t17\t1989-01-21\t\n",
       ""},
      {{"find", "--name", "TOOL.EXE", "--volume", "DISK*"}, 0, "DISK7:\\TOOL.EXE\t17\t1989-01-21\t\n", ""},
      {{"--volume", "C:\\TOOLS:", "find", "--type", "volume"}, 0, "C:\\TOOLS:\t0\t\tsecond volume\n", ""},
      {{"find", "--comment", "\xC3\xBC"}, 0,  // ü typed, 81h in the catalog
       "DISK7:\t362496\t\tbackup disk \xC3\xBC\n"
       "DISK7:\\UTIL\\OLD\t-1\t1989-01-20\told things \xC3\xBC\xC3\x9C \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n",
       ""},
      {{"find", "--comment", "taxes", "--type", "file"}, 0,
       "DISK7:\\BIG.DAT\t5000000000\t1989-01-21\ttaxes, \"1989\"\n", ""},
      {{"find", "--comment", "taxes", "--type", "dir"}, 1, "", ""},
      {{"find", "--free-space", "100000"}, 0, "DISK7:\t362496\t\tbackup disk \xC3\xBC\nEMPTY:\t1000000\t\t\n", ""},
      {{"find", "--type", "dir"}, 0,
       "DISK7:\\UTIL\\OLD\t-1\t1989-01-20\told things \xC3\xBC\xC3\x9C \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n", ""},
      {{"find", "--free-space", "12A"}, 2, "", "--free-space needs a number"},
      {{"find", "--type", "link"}, 2, "", "--type takes all, file, dir, volume, not 'link'"},
      {{"find", "--format", "xml"}, 2, "", "--format takes"},
      {{"find", "--utf8"}, 2, "", "--utf8 goes with --format listing"},
      {{"find", "--comment", "\xE2\x82\xAC"}, 2, "", "code page 437 does not have"},  // the euro sign
      {{"find", "stray"}, 2, "", "cannot open the catalog file STRAY"},  // the catalog operand
      {{"find", "CATALOG.CAT", "stray"}, 2, "", "unexpected argument 'stray'"},
      {{"find", "--bogus"}, 2, "", "unknown option --bogus"},
      {{"find", "--catalog", "MISSING.CAT"}, 2, "", "cannot open the catalog file MISSING.CAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandResult r = RunKivol(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Without an expected error both streams must match exactly, so even the rows with exit code 1
    // must be silent on standard error. With one, a fragment is enough, which leaves the rest of
    // the message free to change.
    if (c.err.empty()) {
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

// The commands that take no other operand take the catalog as their last,
// as grep takes its file: the same output as --catalog gives.
TEST_F(Query, TheCatalogIsTheLastOperandOfCommandsWithoutOthers) {
  // With the default name gone, a command that ignored its operand would fail instead of quietly
  // reading CATALOG.CAT and giving the right output by luck.
  std::rename((dir / "CATALOG.CAT").c_str(), (dir / "MEDIA.CAT").c_str());
  const std::vector<std::vector<std::string>> commands = {
      {"find", "--name", "TOOL.EXE"}, {"list"}, {"export", "--format", "jsonl"}, {"duplicates"}};
  for (const std::vector<std::string>& cmd : commands) {
    SCOPED_TRACE(cmd[0]);
    std::vector<std::string> named = cmd;
    named.insert(named.end(), {"--catalog", "MEDIA.CAT"});
    const CommandResult want = RunKivol(named);
    ASSERT_EQ(want.code, 0) << want.err;
    ASSERT_NE(want.out, "");
    // The operand is tried at the end and directly after the command's name, as in find MEDIA.CAT
    // --name TOOL.EXE, because options may stand on either side of it.
    std::vector<std::string> last = cmd, first = cmd;
    last.push_back("media.cat");  // upper-cased as --catalog's
    first.insert(first.begin() + 1, "MEDIA.CAT");
    for (const auto& args : {last, first}) {
      const CommandResult r = RunKivol(args);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, want.out);
      EXPECT_EQ(r.err, "");
    }
    // Named twice, or a second operand: a command-line error.
    std::vector<std::string> twice = named, two = last;
    // The two errors differ: here --catalog and an operand both name a catalog, while below two
    // operands are given and the second is the one complained about.
    twice.push_back("MEDIA.CAT");
    two.push_back("OTHER.CAT");
    const CommandResult t = RunKivol(twice), o = RunKivol(two);
    EXPECT_EQ(t.code, 2);
    EXPECT_NE(t.err.find("the catalog is named twice"), std::string::npos) << t.err;
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("unexpected argument 'OTHER.CAT'"), std::string::npos) << o.err;
    // Without it the default catalog is looked for, and it is not there.
    EXPECT_NE(RunKivol(cmd).err.find("cannot open the catalog file CATALOG.CAT"), std::string::npos);
  }
  // A command with an operand of its own takes no catalog beside it.
  EXPECT_NE(RunKivol({"read", "A:", "MEDIA.CAT"}).err.find("unexpected argument 'MEDIA.CAT'"), std::string::npos);
  EXPECT_NE(RunKivol({"help", "find", "MEDIA.CAT"}).err.find("unexpected argument 'MEDIA.CAT'"), std::string::npos);
}

TEST_F(Query, DamagedCatalogIsExitTwo) {
  // The second field, 12x4, has a letter among its digits. The name is typed in lower case below
  // and must come back in capitals in the message.
  WriteBytes(dir / "BAD.CAT", "24 12x4 0 FFTDISK7:\r\n");
  for (const char* cmd : {"find", "list", "export", "duplicates"}) {
    CommandResult r = RunKivol({cmd, "--catalog", "bad.cat"});
    EXPECT_EQ(r.code, 2) << cmd;
    EXPECT_NE(r.err.find("the catalog file BAD.CAT cannot be read"), std::string::npos) << r.err;
    // A catalog that fails to load must leave standard output empty, so that a program reading it
    // never takes part of a list for the whole.
    EXPECT_EQ(r.out, "") << cmd;
  }
}

TEST_F(Query, TooLittleMemoryIsReportedNotWaitedOn) {
  CommandResult r = RunKivol({"--heap", "1000", "find"});
  EXPECT_EQ(r.code, 2);
  // Every level of the reader reports the shortage; it is said once, with
  // the budget and the option that sets it.
  EXPECT_EQ(r.err,
            "kivol find: NOT ENOUGH MEMORY TO READ THIS CATALOG (the budget is --heap 1000 bytes; a larger "
            "--heap, up to 4294967295, may do)\n");
  // A volume read that runs short says the same of its message.
  TempDir tree;
  // The files lie in a second temporary folder, apart from the catalog's. 200 files against 9000
  // bytes leave 45 bytes for each, too little for the entries, while the budget is still large
  // enough for the command to get as far as reading.
  for (int i = 0; i < 200; ++i) WriteBytes(tree / ("F" + std::to_string(i) + ".TXT"), "x");
  CommandResult rd = RunKivol({"--heap", "9000", "read", tree.path, "--as", "T", "--catalog", "NEW.CAT"});
  EXPECT_EQ(rd.code, 2);
  EXPECT_NE(rd.err.find("TOO LITTLE MEMORY FOR THIS OPERATION (the budget is --heap 9000 bytes; a larger --heap"),
            std::string::npos)
      << rd.err;
}

// Find and Next-find of the View screen, run over a level's list until
// nothing more is found: the entries, as find prints their paths.
std::vector<std::string> ScreenFinds(Kivol& k, const EntryList& list, char kind, const std::string& text) {
  // The free-space search needs the parsed number as well as the typed text. The other kinds
  // search for capitals, which is why "readme" can find README.TXT.
  if (kind == 'S') {
    k.view.FreeSpaceText = text;
    EXPECT_TRUE(ParseFreeSpace(text, k.view.FreeSpaceWanted));
  } else {
    k.view.SearchText = UpperCase(text);
  }
  std::vector<std::string> found;
  // p is the place of the last hit and 0 before the first. A search goes on behind it, so starting
  // at 0 leaves the first entry of the list within reach.
  int p = 0;
  for (;;) {
    k.Script(Keys().esc());  // taken only by the " not found." message
    int q = SearchList(k, list, p, kind);
    // The queued ESC is the probe. A search that succeeds leaves it unread; one that fails shows
    // its message, which swallows the key, so an empty script means that there are no more hits.
    if (k.term.headless.script.empty()) break;
    // The unread ESC is dropped so that the next round starts with just one key. A key left over
    // would keep the script from running empty, and the loop would miss its end.
    k.term.headless.script.clear();
    CatEntryPtr e = list.At(q);
    // The cursor passes over an erased entry, which the command leaves out.
    if (!IsMarkedDeleted(*e)) {
      // A file's parent is a nameless entry that carries the folder's path as its comment:
      // "DISK7:\UTIL" and README.TXT give DISK7:\UTIL\README.TXT. Volumes hang directly under the
      // root and have no path in front.
      std::string path = e->Parent != k.cat.Root ? Utf8Of(CommentText(*e->Parent)) + "\\" : "";
      found.push_back(path + Utf8Of(e->Name.sv()));
    }
    // The position moves on even when the hit was an erased entry and was not recorded; otherwise
    // the next search would find the same entry again without end.
    p = q;
  }
  return found;
}

TEST_F(Query, FindAgreesWithTheScreensFind) {
  Kivol k;
  ReadFromBytes(k, dir, ReadBytes(dir / "CATALOG.CAT"));
  EntryList all = BuildAllFilesList(k.cat, k.heap);
  EntryList volumes = BuildChildList(k.heap, k.cat.Root);
  struct Case {
    char kind;  // F names, C comments, S free space
    bool volumeList;
    std::string text;
  } cases[] = {
      {'F', false, "READ"},      {'F', false, "readme"},   {'F', false, "*.TXT"},  {'F', false, "*.*"},
      {'F', false, "?EADME.TXT"}, {'F', false, "*"},       {'F', false, "*E*"},    {'F', false, "T??L.EXE"},
      {'F', false, "*.ARC"},     {'F', false, "MEMBER"},   {'F', false, "O"},      {'F', false, "*.XYZ"},
      {'F', false, "?"},         {'F', false, "*X*T"},     {'F', true, "D"},       {'F', true, "*:"},
      {'F', true, "C:\\*"},      {'C', false, "things"},   {'C', false, "1989"},   {'C', false, "zzz"},
      {'C', true, "volume"},     {'S', true, "100000"},    {'S', true, "0"},       {'S', true, "-5"},
      {'S', false, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.kind) + (c.volumeList ? " volumes " : " files ") + c.text);
    const std::vector<std::string> screen = ScreenFinds(k, c.volumeList ? volumes : all, c.kind, c.text);
    const std::string option = c.kind == 'F' ? "--name" : c.kind == 'C' ? "--comment" : "--free-space";
    std::vector<std::string> got;
    // --type takes one value, so files and directories need two runs. Their results are put one
    // after the other in got, which loses the catalog order between the two kinds.
    for (const char* type : c.volumeList ? std::vector<const char*>{"volume"} : std::vector<const char*>{"file", "dir"}) {
      CommandResult r = RunKivol({"find", option, c.text, "--type", type});
      // The exit code must fit the output as well: 1 exactly when nothing was printed, 0
      // otherwise.
      ASSERT_EQ(r.code, r.out.empty() ? 1 : 0) << r.err;
      for (const std::string& p : Paths(r.out)) got.push_back(p);
    }
    // The command's paths are put into the screen's order by walking the screen's list and keeping
    // those that the command also found. With screen A, D, B and got A, B, D the result is A, D,
    // B. A path found by the command alone would drop out here, so the size check catches it; one
    // found by the screen alone shows in the final comparison.
    if (!c.volumeList) {  // files and directories come out of one list in the screen
      std::vector<std::string> ordered;
      for (const std::string& s : screen)
        if (std::find(got.begin(), got.end(), s) != got.end()) ordered.push_back(s);
      EXPECT_EQ(ordered.size(), got.size());
      got = ordered;
    }
    EXPECT_EQ(got, screen);
    if (c.text == "*.TXT") {  // the machinery finds what it should
      EXPECT_EQ(screen, (std::vector<std::string>{"C:\\TOOLS:\\README.TXT", "DISK7:\\UTIL\\README.TXT",
                                                  "DISK7:\\UTIL\\PACK.ARC\\MEMBER.TXT"}));
    }
    // This pins the result to known volumes, since two empty lists would agree too. DISK7: with
    // 362496 and EMPTY: with 1000000 reach the 100000 asked for; C:\TOOLS: with 0 does not.
    if (c.text == "100000") {
      EXPECT_EQ(screen, (std::vector<std::string>{"DISK7:", "EMPTY:"}));
    }
  }
  // The lists are handed back to the heap they were built from, and only here, because ScreenFinds
  // reads them in every round of the loop above.
  FreeEntryList(k.heap, all);
  FreeEntryList(k.heap, volumes);
}

TEST_F(Query, ListIsWhatPrintToAFileWrites) {
  // Both sides get this fixed day, so a run across midnight cannot make the two listings differ.
  const CalendarDate day{1989, 6, 7};
  struct Case {
    bool autoSort;
    int linesPerPage;
  } cases[] = {{false, 60}, {true, 60}, {true, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.autoSort) + " " + std::to_string(c.linesPerPage));
    {
      // The settings travel through KIVOL.DEF and not through memory: this object only writes the
      // file. The screen loads it explicitly below, and the list command has to pick it up by
      // itself to give the same bytes.
      Kivol d;
      d.set.def.AutoSort = c.autoSort;
      d.set.def.PrintItems[7].Width = static_cast<int16_t>(c.linesPerPage);
      d.set.def.PrintItems[6] = {'*', 50, 30};  // the path too
      WriteDefaults(d, "KIVOL.DEF");
    }
    // The screen: the catalog read at start-up, View, Print to the file
    // the box proposes, ESC.
    Kivol screen;
    ReadDefaults(screen, "KIVOL.DEF");
    ReadFromBytes(screen, dir, ReadBytes(dir / "CATALOG.CAT"));
    // Loading from bytes tells the program no file name, so it is set by hand before anything is
    // printed.
    screen.cat.CatalogFileName = "CATALOG.CAT";
    screen.prn.today = [&] { return day; };
    // The keys must be queued before ViewCatalog runs, since it takes its input from them. The
    // last ESC leaves the screen and lets the call return.
    screen.Script(Keys().key('p').key('d').enter().esc());
    ViewCatalog(screen);
    const std::string printed = ReadBytes(dir / "CATALOG.LST");
    ASSERT_NE(printed, "");

    Kivol k;
    k.prn.today = [&] { return day; };
    CommandResult r = RunKivol(k, {"list"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, printed);
    // Shows that the paging is really exercised: six lines a page must produce form feeds, while
    // at sixty the sample fits on one page and must have none.
    EXPECT_EQ(c.linesPerPage < 10, printed.find('\f') != std::string::npos);

    // --utf8: the same pages, each byte as its glyph, LF line ends.
    Kivol u;
    u.prn.today = [&] { return day; };
    CommandResult r8 = RunKivol(u, {"list", "--utf8"});
    std::string want;
    // Takes the printed file apart at its CR LF pairs and rebuilds it line by line. This relies on
    // the last line being ended too: end is then a true position on every turn, and end + 2 is the
    // start of the next line.
    for (size_t from = 0; from < printed.size();) {
      size_t end = printed.find("\r\n", from);
      std::string_view line(printed.data() + from, end - from);
      // A form feed stands alone on its line and is kept as the control character. In code page
      // 437 the byte 0Ch also has a glyph, so it must not go through the conversion.
      if (line == "\f") want += "\f";
      else AppendCp437AsUtf8(want, line);
      want += "\n";
      from = end + 2;
    }
    EXPECT_EQ(r8.out, want);
  }
}

TEST_F(Query, ListOfChosenVolumesAndFindAsAListing) {
  // A volume label can itself hold a drive and a backslash, so the pattern is matched against the
  // whole label C:\TOOLS:. BIG.DAT lies on DISK7: and therefore shows whether the other volume was
  // left out.
  CommandResult r = RunKivol({"list", "--volume", "C:\\T*", "--utf8"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("README.TXT"), std::string::npos);
  EXPECT_NE(r.out.find("TOOL.EXE"), std::string::npos);
  EXPECT_EQ(r.out.find("BIG.DAT"), std::string::npos);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);

  CommandResult f = RunKivol({"find", "--name", "TOOL.EXE", "--format", "listing"});
  EXPECT_EQ(f.code, 0);
  EXPECT_NE(f.out.find("CATALOG LIST of CATALOG.CAT"), std::string::npos);
  EXPECT_NE(f.out.find(" 1- 1-00"), std::string::npos) << f.out;  // both TOOL.EXE
  EXPECT_NE(f.out.find(" 1-21-89"), std::string::npos);
  EXPECT_EQ(f.out.find("README"), std::string::npos);
  // The listing format keeps find's exit codes: no match is still 1.
  EXPECT_EQ(RunKivol({"find", "--name", "NONE", "--format", "listing"}).code, 1);
}

// list and find --format listing print each date word's year in two digits,
// read from the unsigned word, as Print does.
TEST_F(Query, ListingsPrintTwoDigitYearsFrom1980To2107) {
  const struct {
    const char* name;
    // A DOS date word holds the year since 1980 from bit 9 up, the month in bits 5 to 8 and the
    // day in bits 0 to 4. 1 January 2044 is 64 * 512 + 32 + 1 = 32801, which no longer fits a
    // signed 16-bit word and is stored as -32735. The years from 2044 on thus show whether the
    // word is read as unsigned.
    int word;
    const char* shown;
  } cases[] = {
      {"Y1980", (0 << 9) | (1 << 5) | 1, " 1- 1-80"},    {"Y1999", (19 << 9) | (12 << 5) | 31, "12-31-99"},
      {"Y2000", (20 << 9) | (1 << 5) | 1, " 1- 1-00"},   {"Y2019", (39 << 9) | (7 << 5) | 4, " 7- 4-19"},
      {"Y2043", (63 << 9) | (12 << 5) | 31, "12-31-43"}, {"Y2044", (64 << 9) | (1 << 5) | 1, " 1- 1-44"},
      {"Y2107", (127 << 9) | (12 << 5) | 31, "12-31-07"},
  };
  {
    Kivol k;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    CatEntryPtr vol = Append(k, k.cat.Root, "DATES:", 0x18, 0, 0);
    // The shape of a catalog built by hand: the volume under the root, under it a nameless entry
    // with the folder's path as comment, and the files under that. Files hung directly on the
    // volume would have no path to be printed with.
    CatEntryPtr root = Append(k, vol, "", 0, 0, 0, "DATES:");
    for (const auto& c : cases) Append(k, root, c.name, 0x20, 1, static_cast<int16_t>(c.word));
    ASSERT_TRUE(WriteCatalogFile(dir / "DATES.CAT", k.cat, *k.dos.files));
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "--catalog", "DATES.CAT"},
                                              {"find", "--catalog", "DATES.CAT", "--name", "Y*", "--format", "listing"}}) {
    const CommandResult r = RunKivol(args);
    ASSERT_EQ(r.code, 0) << args[0] << r.err;
    for (const auto& c : cases) {
      const size_t at = r.out.find(c.name);
      ASSERT_NE(at, std::string::npos) << args[0] << " " << c.name;
      const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
      // The space behind the date holds the year to two digits: a longer year beginning with the
      // same digits would not match.
      EXPECT_NE(line.find(std::string(c.shown) + " "), std::string::npos) << args[0] << ": " << line;
    }
  }
}

TEST_F(Query, ExportRecordsEveryEntryButTheErasedOnes) {
  CommandResult r = RunKivol({"export", "--format", "jsonl"});
  EXPECT_EQ(r.code, 0);
  // Splits the output into records, in a lambda called on the spot so that the result can be
  // const. Each record has to end in a line feed. The eleven expected below are the same entries
  // that a plain find lists.
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> v;
    for (size_t from = 0; from < r.out.size();) {
      size_t nl = r.out.find('\n', from);
      v.push_back(r.out.substr(from, nl - from));
      from = nl + 1;
    }
    return v;
  }();
  ASSERT_EQ(lines.size(), 11u);
  // The volume field drops the label's closing colon, the name field keeps it. A missing date is
  // null in JSON and an empty field in CSV.
  EXPECT_EQ(lines[0],
            R"({"volume":"C:\\TOOLS","path":"","name":"C:\\TOOLS:","kind":"volume","attr":24,"size":0,)"
            R"("date":null,"comment":"second volume"})");
  // For a member the path runs on into the archive, as if PACK.ARC were a folder.
  EXPECT_EQ(lines[7],
            R"({"volume":"DISK7","path":"\\UTIL\\PACK.ARC","name":"MEMBER.TXT","kind":"archive member",)"
            R"("attr":0,"size":500,"date":"1989-01-21","comment":"in the archive"})");
  // 5000000000 is above 4294967295, the largest 32-bit value, and must come out as plain digits
  // without an exponent.
  EXPECT_EQ(lines[8],
            R"({"volume":"DISK7","path":"\\","name":"BIG.DAT","kind":"file","attr":33,"size":5000000000,)"
            R"("date":"1989-01-21","comment":"taxes, \"1989\""})");
  EXPECT_EQ(r.out.find("DELETED"), std::string::npos);

  CommandResult csv = RunKivol({"export"});  // CSV is the default
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n') + 1), "volume,path,name,kind,attr,size,date,comment\r\n");
  EXPECT_NE(csv.out.find("\r\nDISK7,\\,BIG.DAT,file,33,5000000000,1989-01-21,\"taxes, \"\"1989\"\"\"\r\n"),
            std::string::npos);
  CommandResult json = RunKivol({"export", "--format=json"});
  EXPECT_EQ(json.out.substr(0, 2), "[\n");
  // The last record has no comma before the closing bracket, as JSON demands.
  EXPECT_EQ(json.out.substr(json.out.size() - 4), "}\n]\n");
  EXPECT_EQ(RunKivol({"export", "--format", "yaml"}).code, 2);
}

TEST_F(Query, DateWordsThatAreNoDateExportEmpty) {
  struct Case {
    // The month has four bits, so a word can hold 0 and 13 to 15, and the day's five bits can hold
    // 0 or a day past the month's end. 2000 is a leap year because 400 divides it; 2100 is not, so
    // its 29 February is no date.
    int y, m, d;
    const char* iso;  // empty: no date
  } cases[] = {
      {1980, 1, 1, "1980-01-01"}, {2107, 12, 31, "2107-12-31"}, {1984, 2, 29, "1984-02-29"},
      {2000, 2, 29, "2000-02-29"}, {1980, 0, 1, ""},            {2107, 15, 31, ""},
      {1999, 13, 1, ""},           {1990, 6, 0, ""},            {1981, 2, 29, ""},
      {2100, 2, 29, ""},           {1990, 4, 31, ""},           {1990, 2, 30, ""},
  };
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr vol = Append(k, k.cat.Root, "DATES:", 0x18, 0, 0);
  CatEntryPtr root = Append(k, vol, "", 0, 0, 0, "DATES:");
  for (size_t i = 0; i < std::size(cases); ++i)
    Append(k, root, "F" + std::to_string(i), 0x20, 1,
           static_cast<int16_t>(((cases[i].y - 1980) << 9) | (cases[i].m << 5) | cases[i].d));
  // Replaces the sample that the fixture wrote, so the three commands below find this catalog
  // under the default name.
  ASSERT_TRUE(WriteCatalogFile(dir / "CATALOG.CAT", k.cat, *k.dos.files));

  const std::string csv = RunKivol({"export"}).out, jsonl = RunKivol({"export", "--format", "jsonl"}).out,
                    tsv = RunKivol({"find", "--name", "F*"}).out;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "F" + std::to_string(i), iso = cases[i].iso;
    SCOPED_TRACE(name + " " + std::to_string(cases[i].y) + "-" + std::to_string(cases[i].m) + "-" +
                 std::to_string(cases[i].d));
    EXPECT_NE(csv.find("\r\nDATES,\\," + name + ",file,32,1," + iso + ",\r\n"), std::string::npos) << csv;
    EXPECT_NE(jsonl.find("\"name\":\"" + name + "\",\"kind\":\"file\",\"attr\":32,\"size\":1,\"date\":" +
                         (iso.empty() ? "null" : "\"" + iso + "\"")),
              std::string::npos)
        << jsonl;
    // The tab behind the name keeps F1 from matching the line of F10 or F11; the comma and the
    // closing quote do the same in the two checks above.
    EXPECT_NE(tsv.find("DATES:\\" + name + "\t1\t" + iso + "\t"), std::string::npos) << tsv;
  }
}

// A CSV field is quoted when it holds a comma or a quote, either alone, its
// quotes doubled; any other field is written as it is. Names and volume
// labels go the same way as comments.
TEST_F(Query, CsvQuotesAFieldWithACommaOrAQuote) {
  const struct {
    const char* comment;
    const char* field;
  } cases[] = {
      {"plain text", "plain text"},
      {R"(say "hi")", R"("say ""hi""")"},
      {R"(")", R"("""")"},
      {"a,b", R"("a,b")"},
      {R"(x, "y")", R"("x, ""y""")"},
  };
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr vol = Append(k, k.cat.Root, "Q\"V:", 0x18, 0, 0);
  CatEntryPtr root = Append(k, vol, "", 0, 0, 0, "Q\"V:");
  int n = 0;
  for (const auto& c : cases) Append(k, root, "F" + std::to_string(++n) + ".TXT", 0x20, 1, 0, c.comment);
  ASSERT_TRUE(WriteCatalogFile(dir / "QUOTES.CAT", k.cat, *k.dos.files));
  const CommandResult r = RunKivol({"export", "QUOTES.CAT"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The count starts again so that the rows are looked up under the names they were stored with,
  // F1.TXT onwards.
  n = 0;
  for (const auto& c : cases) {
    // The label Q"V is quoted in the volume field as a comment would be. The empty field before
    // the comment is the date, since the files were stored with a date word of 0.
    const std::string row = "\r\n\"Q\"\"V\",\\,F" + std::to_string(++n) + ".TXT,file,32,1,," + c.field + "\r\n";
    EXPECT_NE(r.out.find(row), std::string::npos) << c.comment << "\n" << r.out;
  }
}

TEST_F(Query, DuplicatesAcrossVolumesLargestFirst) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  } cases[] = {
      // TOOL.EXE is 34 bytes in all, README.TXT 2468: README.TXT first.
      {{"duplicates"}, 0,
       "C:\\TOOLS:\\README.TXT\t1234\t\t\n"
       "DISK7:\\UTIL\\README.TXT\t1234\t1989-01-20\t\n"
       "\n"
       "C:\\TOOLS:\\TOOL.EXE\t17\t2000-01-01\t\n"
       "DISK7:\\TOOL.EXE\t17\t1989-01-21\t\n"},
      {{"duplicates", "--by", "name+size"}, 0,
       "C:\\TOOLS:\\README.TXT\t1234\t\t\n"
       "DISK7:\\UTIL\\README.TXT\t1234\t1989-01-20\t\n"
       "\n"
       "C:\\TOOLS:\\TOOL.EXE\t17\t2000-01-01\t\n"
       "DISK7:\\TOOL.EXE\t17\t1989-01-21\t\n"},
      {{"duplicates", "--by", "size"}, 2, ""},
  };
  for (const Case& c : cases) {
    CommandResult r = RunKivol(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // Sizes that differ part name+size groups; a name on one volume only is
  // no duplicate, however often it is there.
  Kivol k;
  BuildSample(k);
  CatEntryPtr empty = FindChild("EMPTY:", k.cat.Root);
  CatEntryPtr node = Append(k, empty, "", 0, 0, 0, "EMPTY:");
  // A third TOOL.EXE, one byte larger than the other two. By name it joins their group; by name
  // and size it stands alone and must not be printed.
  Append(k, node, "TOOL.EXE", 0x20, 18, 0);
  Append(k, node, "SOLO.TXT", 0x20, 1, 0);
  Append(k, node, "SOLO.TXT", 0x20, 1, 0);
  ASSERT_TRUE(WriteCatalogFile(dir / "MORE.CAT", k.cat, *k.dos.files));
  CommandResult r = RunKivol({"duplicates", "--by=name+size", "--catalog", "more.cat"});
  EXPECT_EQ(r.out.find("\t18\t"), std::string::npos);
  EXPECT_EQ(r.out.find("SOLO"), std::string::npos);
  CommandResult n = RunKivol({"duplicates", "--catalog", "more.cat"});
  EXPECT_NE(n.out.find("EMPTY:\\TOOL.EXE\t18"), std::string::npos);
  Kivol one;
  ResetCatalog(one.cat, one.heap, one.set.def.DefaultCatalog);
  // The inner Append returns the new volume, which is at once the parent of the folder entry. With
  // both copies of A.TXT on this single volume there is no group at all, and the exit code is 1.
  node = Append(one, Append(one, one.cat.Root, "ONLY:", 0x18), "", 0, 0, 0, "ONLY:");
  Append(one, node, "A.TXT", 0x20, 1, 0);
  Append(one, node, "A.TXT", 0x20, 1, 0);
  ASSERT_TRUE(WriteCatalogFile(dir / "ONE.CAT", one.cat, *one.dos.files));
  EXPECT_EQ(RunKivol({"duplicates", "--catalog", "one.cat"}).code, 1);
}

TEST_F(Query, DuplicatesOfManyFilesAsCatalogOrderAndTotalsGiveThem) {
  // Random catalogs of names from a pool: the groups are those a stable
  // sort of the files in catalog order by their key gives (equal keys, on
  // more than one volume), largest total first and equal totals in key
  // order, each group in catalog order. The second catalog is large
  // enough to be taken in parts.
  struct Shape {
    // The first shape makes 4 * 3 * 40 = 480 entries from 12 names, so groups are few and long.
    // The second makes 5 * 20 * 800 = 80000 from 30000 names, so they are many and short. With so
    // few different sizes, equal totals are likely and the order among ties gets tested.
    int volumes, dirs, files, pool, sizes;
  } shapes[] = {{4, 3, 40, 12, 4}, {5, 20, 800, 30000, 10}};
  // The seed is fixed and the standard defines this generator's sequence, so a failure comes back
  // with the same catalogs.
  std::mt19937 rng(27);
  for (const Shape& sh : shapes) {
    struct File {
      int volume;
      std::string name, line;
      double size;
    };
    std::vector<File> files;  // in catalog order
    Kivol k;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    CatEntryPtr lastVol;
    for (int v = 0; v < sh.volumes; ++v) {
      const std::string label = "V" + std::to_string(v) + ":";
      CatEntryPtr vol = Append(k, k.cat.Root, label, 0x18);
      for (int d = 0; d < sh.dirs; ++d) {
        const std::string path = label + "\\D" + std::to_string(d);
        CatEntryPtr node = Append(k, vol, "", 0, 0, 0, path.c_str());
        // The entries are chained by hand: the first becomes the folder's FirstChild, a later one
        // the Next of tail. The chain thus has the order in which files is filled, and the
        // expected result depends on that.
        CatEntryPtr tail;
        for (int f = 0; f < sh.files; ++f) {
          CatEntryPtr e = NewEntry(k.heap);
          // About one entry in fifty is erased. It goes into the catalog but not into files. As
          // the erased ones share the marker as their name on several volumes, a command that
          // counted them would print a group too many.
          const bool deleted = rng() % 50 == 0;
          const std::string name = deleted ? kDeletedMarker : "N" + std::to_string(rng() % sh.pool) + ".TXT";
          e->Name.assign(name);
          e->Attr = 0x20;
          e->Size = double(rng() % sh.sizes);
          e->Parent = node;
          (tail ? tail->Next : node->FirstChild) = e;
          tail = e;
          if (!deleted)
            files.push_back({v, name, path + "\\" + name + "\t" + std::to_string(int(e->Size)) + "\t\t\n", e->Size});
        }
      }
    }
    ASSERT_TRUE(WriteCatalogFile(dir / "MANY.CAT", k.cat, *k.dos.files));
    for (bool withSize : {false, true}) {
      // Names decide first. Equal names count as equal keys unless sizes are asked for, and then
      // the smaller size comes first.
      auto less = [&](const File& a, const File& b) {
        if (a.name != b.name || !withSize) return a.name < b.name;
        return a.size < b.size;
      };
      std::vector<File> sorted = files;
      std::stable_sort(sorted.begin(), sorted.end(), less);
      struct Group {
        size_t from, to;
        double total;
      };
      std::vector<Group> groups;
      // In sorted order a group is a run of equal keys, and it ends at the first entry that sorts
      // after sorted[i]. An entry never sorts after itself, so j moves at least one step and the
      // loop ends. One member on a volume other than the first one's is enough to make the run
      // count as duplicates.
      for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        bool volumes = false;
        double total = 0;
        for (; j < sorted.size() && !less(sorted[i], sorted[j]); ++j) {
          volumes = volumes || sorted[j].volume != sorted[i].volume;
          total += sorted[j].size;
        }
        if (volumes) groups.push_back({i, j, total});
        i = j;
      }
      // The stable sort leaves groups with equal totals in key order, as they were found. The
      // totals are sums of small whole numbers, so comparing them as doubles is exact.
      std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.total > b.total; });
      std::string want;
      for (size_t g = 0; g < groups.size(); ++g) {
        if (g) want += '\n';
        for (size_t m = groups[g].from; m < groups[g].to; ++m) want += sorted[m].line;
      }
      // Without groups the wanted text would be empty, and the comparison below would prove
      // little.
      ASSERT_GT(groups.size(), 5u);
      const CommandResult r =
          RunKivol({"duplicates", "--by", withSize ? "name+size" : "name", "--catalog", "MANY.CAT"});
      EXPECT_EQ(r.code, 0) << r.err;
      // Compared as a plain truth value so that a failure reports the two lengths and does not
      // print both texts, which are very long for the large catalog.
      EXPECT_TRUE(r.out == want) << "volumes " << sh.volumes << (withSize ? ", by name+size" : ", by name") << ": "
                                 << r.out.size() << " bytes, " << want.size() << " wanted";
    }
  }
}

TEST(CommandLineHelp, EveryCommandAndOptionIsDescribed) {
  CommandResult all = RunKivol({"help"});
  EXPECT_EQ(all.code, 0);
  for (const Command& c : Commands()) {
    // The line break and indent before the name and the space after it tie the match to the
    // command's own line in the list, not to a mention elsewhere or a longer name.
    EXPECT_NE(all.out.find("\n  " + std::string(c.name) + " "), std::string::npos) << c.name;
    CommandResult one = RunKivol({"help", std::string(c.name)});
    EXPECT_EQ(one.code, 0);
    const std::string operand = TakesCatalogOperand(c) ? " [CATALOG]" : "";
    // rfind with start position 0 can only match at the very beginning, so this tests that the
    // help opens with the usage line.
    EXPECT_EQ(one.out.rfind("Usage: kivol " + std::string(c.usage) + operand + "\n", 0), 0u) << one.out;
    for (const OptionSpec& o : c.options) EXPECT_NE(one.out.find(std::string(o.name)), std::string::npos) << o.name;
  }
  CommandResult bad = RunKivol({"help", "nothing"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("no command 'nothing'"), std::string::npos);
}

// A command's start-up in a folder of many files: the missing defaults file
// is searched for once, the catalog found as spelt costs no search, and no
// folder is listed as a walk lists it.
TEST_F(Query, StartingACommandListsNoFolder) {
  for (int i = 0; i < 500; ++i) WriteBytes(dir / ("file" + std::to_string(i) + ".dat"), "");
  // The test keeps its own Kivol and passes it in, so that the lookup counters can be read after
  // the command has ended.
  Kivol k;
  CommandResult r = RunKivol(k, {"find", "--type", "volume"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(k.dos.hostLookups.nameScans + k.dos.hostLookups.spellingSearches, 1u);
  EXPECT_EQ(k.dos.hostLookups.listings, 0u);
}
