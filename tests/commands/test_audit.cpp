// audit: a table of changes made to a copy of a tree after it was read,
// each against the lines and exit code it must give; a file made
// unreadable by a cut cluster chain, seen with --content only; JSON; an
// audit stopped with Ctrl-C.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "commands/commands_test.h"
#include "commands/progress.h"
#include "dos/dos.h"
#include "media/fat_image.h"
#include "support/cut_chain.h"
#include "support/datahome.h"

namespace {

// A failed ASSERT leaves only this function, and the calling test runs on. Each call has its own
// shell, so a cd in one command does not carry over to the next.
void Sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The summary line's counts, and the lines before it.
std::string Lines(const std::string& out) {
  // Searches from the end, so the last summary is the one cut off.
  const size_t s = out.rfind("summary\t");
  return s == std::string::npos ? out : out.substr(0, s);
}

struct Audit : ::testing::Test {
  TempDir dir;
  DataHome data;
  void SetUp() override {
    // Points the configuration at the temporary directory before any command runs, so the settings
    // of whoever runs the tests play no part.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    dir.Enter();
    Sh("mkdir -p src/SUB/DEEP src/DOCS");
    WriteBytes(dir / "src/README.TXT", "hello\n");
    WriteBytes(dir / "src/SUB/DATA.BIN", std::string(70000, 'd'));
    WriteBytes(dir / "src/SUB/DEEP/X.C", "int x;\n");
    WriteBytes(dir / "src/DOCS/LETTER.DOC", std::string(3000, 'l'));
    WriteBytes(dir / "src/DOCS/NOTES.TXT", "notes\n");
    // Must come after all the writes, which set new times on the files and their directories. The
    // expected lines name this date.
    Sh("find src -exec touch -d '1995-03-04 10:00' {} +");
  }
};

}  // namespace

TEST_F(Audit, EachChangeToACopiedTreeGivesItsLines) {
  struct Case {
    const char* what;
    const char* change;  // run in the copy
    std::string lines;
    int code;
    // Only searched for within the summary, so a case may give just the counts that matter to it,
    // while lines must match exactly.
    const char* counts;
  } cases[] = {
      {"nothing changed", "true", "", 0, "0 missing, 0 new, 0 changed, 0 moved, 0 unreadable"},
      {"a file removed", "rm README.TXT", "missing\t\\README.TXT\n", 1, "1 missing, 0 new"},
      {"a file added", "echo new > NEW.TXT", "new\t\\NEW.TXT\n", 1, "0 missing, 1 new"},
      {"a file grown, its time kept", "echo more >> SUB/DATA.BIN && touch -d '1995-03-04 10:00' SUB/DATA.BIN", "changed\t\\SUB\\DATA.BIN\tsize 70000 -> 70005\n", 1,
       "1 changed"},
      {"a file touched", "touch -d '2001-02-03 12:00' README.TXT",
       "changed\t\\README.TXT\ttime 1995-03-04 -> 2001-02-03\n", 1, "1 changed"},
      {"a file renamed", "mv README.TXT README.OLD", "moved\t\\README.TXT\t\\README.OLD\n", 1, "1 moved"},
      {"a directory renamed", "mv DOCS PAPERS",
       "missing\t\\DOCS\nnew\t\\PAPERS\nmoved\t\\DOCS\\LETTER.DOC\t\\PAPERS\\LETTER.DOC\n"
       "moved\t\\DOCS\\NOTES.TXT\t\\PAPERS\\NOTES.TXT\n",
       1, "1 missing, 1 new, 0 changed, 2 moved"},
  };
  // Adding, removing or renaming a name at the top also changes the time of work itself, and the
  // expected lines hold no entry for that.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // cp -a keeps the 1995 times, which the touched case expects as its old date. Removing the
    // catalog lets each case start from a fresh read.
    Sh("rm -rf work CATALOG.CAT && cp -a src work");
    ASSERT_EQ(RunKivol({"read", "work"}).code, 0);
    Sh(std::string("cd work && ") + c.change);
    // The second audit must give what the first gave, so an audit may not bring the catalog up to
    // date with what it finds.
    for (const char* content : {"", "--content"}) {
      SCOPED_TRACE(content);
      std::vector<std::string> args{"audit", "work"};
      if (*content) args.push_back(content);
      CommandResult r = RunKivol(args);
      EXPECT_EQ(r.code, c.code) << r.err;
      EXPECT_EQ(Lines(r.out), c.lines);
      EXPECT_NE(r.out.find("summary\tWORK\t"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(c.counts), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST_F(Audit, JsonRecordsAndTheMediumNotInTheCatalog) {
  Sh("cp -a src work");
  ASSERT_EQ(RunKivol({"read", "work"}).code, 0);
  // The five bytes of "more" and its newline make 70005, and the time is set back so that the
  // record holds a size and no time.
  Sh("cd work && echo more >> SUB/DATA.BIN && touch -d '1995-03-04 10:00' SUB/DATA.BIN && mv README.TXT README.OLD");
  CommandResult r = RunKivol({"audit", "work", "--format", "json"});
  EXPECT_EQ(r.code, 1);
  // The 8 checked are the five files and the three directories SUB, DEEP and DOCS. In size the
  // catalog's value comes first, then the one found.
  EXPECT_EQ(r.out,
            "[\n"
            "{\"status\":\"changed\",\"path\":\"\\\\SUB\\\\DATA.BIN\",\"size\":[70000,70005]},\n"
            "{\"status\":\"moved\",\"path\":\"\\\\README.TXT\",\"to\":\"\\\\README.OLD\"},\n"
            "{\"status\":\"summary\",\"volume\":\"WORK\",\"checked\":8,\"missing\":0,\"new\":0,\"changed\":1,"
            "\"moved\":1,\"unreadable\":0,\"stopped\":false}\n"
            "]\n");
  // Another folder, unknown to the catalog and of no volume's name; --as
  // names the volume to compare with.
  Sh("mkdir other && echo x > other/X");
  r = RunKivol({"audit", "other"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("has no volume of this medium"), std::string::npos) << r.err;
  // The name given to --as matches the volume WORK whatever its case. Differences give exit code
  // 1, while a command that cannot be carried out gives 2.
  r = RunKivol({"audit", "other", "--as", "work"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("new\t\\X\n"), std::string::npos) << r.out;
  EXPECT_EQ(RunKivol({"audit", "work", "--format", "xml"}).code, 2);
  EXPECT_EQ(RunKivol({"audit", "nowhere"}).code, 2);
}

TEST_F(Audit, AFileACutClusterChainMadeUnreadableShowsWithContent) {
  if (!Have("mkfs.fat") || !Have("mcopy")) GTEST_SKIP() << "dosfstools and mtools are not installed";
  const std::string img = dir / "disk.img";
  Sh("mkfs.fat -C -i 0BAD0BAD " + img + " 1440 >/dev/null 2>&1");
  // 5000 bytes need ten clusters of 512 bytes, so there is a chain left to cut after the first
  // one.
  WriteBytes(dir / "f", std::string(5000, 'c'));
  Sh("MTOOLS_SKIP_CHECK=1 mmd -i " + img + " ::SUB && MTOOLS_SKIP_CHECK=1 mcopy -i " + img + " f ::SUB/CUT.DAT" +
     " && MTOOLS_SKIP_CHECK=1 mcopy -i " + img + " f ::WHOLE.DAT");
  // Each run gets a new Kivol with the image mapped again, so the catalog passes from one run to
  // the next only as a file.
  auto inDriveA = [&](std::vector<std::string> args) {
    Kivol k;
    std::string err;
    EXPECT_TRUE(MapDrive(k.dos, 'A', {img}, err)) << err;
    return RunKivol(k, args);
  };
  ASSERT_EQ(inDriveA({"read", "A:"}).code, 0);
  // Done after the read, so the catalog knows the file from before the cut. The directory entry
  // keeps its name, size and time, which is why the plain audit below finds nothing.
  CutChainAfterFirstCluster(img, "SUB", "CUT.DAT");
  CommandResult r = inDriveA({"audit", "A:"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  r = inDriveA({"audit", "A:", "--content"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(Lines(r.out), "unreadable\t\\SUB\\CUT.DAT\tDisk sector not found\n");
}

TEST_F(Audit, CtrlCEndsItWithWhatItFound) {
  Sh("cp -a src work");
  ASSERT_EQ(RunKivol({"read", "work"}).code, 0);
  Kivol k;
  // Ctrl-C while the medium is read.
  k.rd.beforeDirectory = [] { std::raise(SIGINT); };
  CommandResult r = RunKivol(k, {"audit", "work"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("stopped before the medium was read whole"), std::string::npos) << r.err;
  // A medium not read whole gives no lines at all, not even a summary, since files not yet reached
  // would look missing.
  EXPECT_EQ(r.out, "");
}

TEST(Progress, TheLineSaysWhatIsKnown) {
  EXPECT_EQ(ProgressText(12, 0, 0, 0, 0), "files 12");
  // 1.2 GB in 10 seconds is 120 MB/s; the 38.8 GB still to go take about 323 seconds, or 5:23.
  // Units are decimal.
  EXPECT_EQ(ProgressText(1200, 3400, 1200000000, 40000000000, 10), "files 1,200/3,400  1.2 GB/40.0 GB  120.0 MB/s  5:23 left");
  EXPECT_EQ(ProgressText(5, 5, 999, 999, 0.5), "files 5/5  999 B/999 B");
}
