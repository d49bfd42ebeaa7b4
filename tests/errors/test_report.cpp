/*
 * Checks how a run ends: the fatal-error report, the number returned, the console given back, and
 * the rescue of an unsaved catalog. A failure travels as an exception, RunErrorNumber turns it
 * into a number, and ErrorExitHandler takes that number with a flag that tells an error end from a
 * normal one. The Report tests look at the screen and the keys, while the Recovery tests look at
 * the files written and at RecoveryNote. A pending end signal belongs to the process and not to a
 * Kivol, so tests that raise one must clear it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <new>
#include <stdexcept>
#include <system_error>

#include "errors/handlers.h"
#include "dos/runerror.h"
#include "errors/capture.h"
#include "catalog/tree.h"
#include "dos/dos.h"
#include "files/fileops.h"
#include "dos/heap.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {

struct Report : ::testing::Test {
  CapturingConsole cap;
  Kivol k;
  void SetUp() override {
    k.term.con = &cap;
    InitErrorHandling(k);
    FastWrite(k, 1, 1, 0x1E, "the screen at the error");
    ShowMemFree(k);
    // Forgets anything presented during set-up, so that any tells whether the end itself showed
    // something.
    cap.any = false;
  }
  // The signal noted by one test would otherwise still be pending in the next.
  void TearDown() override { ClearPendingEndSignal(); }
  // Runs the way a real run stops: the failure reaches the outermost frame.
  template <class F>
  int RunUntilError(F f) {
    // The number has to be worked out inside the catch block, because current_exception is empty
    // outside it. A function that returns normally goes on to the normal end with number 0.
    try {
      f();
    } catch (...) {
      return ErrorExitHandler(k, RunErrorNumber(std::current_exception()), true);
    }
    return ErrorExitHandler(k, 0, false);
  }
};

}  // namespace

TEST_F(Report, HeapOverflowShowsItsReportWaitsForAKeyAndEndsWith203) {
  k.heap.budget = k.heap.used + 50;  // a tiny budget: no room for a screen save either
  SetTextColor(k.term, 14);
  const Screen before = k.term.scr;
  cap.script.push_back('x');
  // The first 38 fit into the budget of 50; the second would need 76 and overflows.
  const int code = RunUntilError([&] {
    HeapTake(k.heap, 38);
    HeapTake(k.heap, 38);
  });
  EXPECT_EQ(code, 203);
  EXPECT_TRUE(cap.script.empty());  // the key was taken
  ASSERT_TRUE(cap.any);
  EXPECT_EQ(ShownText(cap.shown, 15, 15, 1), "\xDA");
  EXPECT_EQ(ShownText(cap.shown, 15, 34, 12), "Fatal  Error");
  EXPECT_EQ(ShownText(cap.shown, 23, 65, 1), "\xD9");
  EXPECT_EQ(ShownText(cap.shown, 16, 33, 13), "Heap overflow");
  EXPECT_EQ(ShownText(cap.shown, 21, 30, 18), "Run time error 203");
  EXPECT_EQ(ShownText(cap.shown, 17, 22, 38), "If you are unable to correct the error");
  EXPECT_EQ(ShownText(cap.shown, 18, 22, 33), "Please report the error and exact");
  EXPECT_EQ(ShownText(cap.shown, 19, 22, 37), "circumstances when it occurred to us.");
  EXPECT_EQ(ShownText(cap.shown, 20, 28, 25), " Press a key to continue ");
  EXPECT_EQ(ShownBoxRow(cap.shown, 22), "");
  EXPECT_EQ(CellAt(cap.shown, 21, 30).attr, 0x0F);
  // Although no memory was left for saving the screen in the ordinary way, the cells under the box
  // must come back.
  EXPECT_TRUE(SameCells(k.term.scr, before));  // the screen as it was at the error
  EXPECT_TRUE(k.term.scr.cursorVisible);
  EXPECT_EQ(k.term.scr.textAttr, 7);
  // 50 less the 38 of the first, successful take leaves 12; a different figure would mean that the
  // report kept memory or changed the budget for good.
  EXPECT_EQ(k.heap.budget, k.heap.used + 12);  // the report's reserve is given back
}

TEST_F(Report, NumbersWithoutTextAndLongTextsAreCentred) {
  // Numbers 1 and 139 have no text of their own and fall back to one that contains the number. The
  // spelling of the others is what the table holds, so it must match letter for letter.
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {1, "Unknown Error # 1"},
      {139, "Unknown Error # 139"},
      {155, "Bad drive request structure length"},
      {101, "Disk write error - Disk Full ?"},
      {153, "Unkown command"},
      {200, "Division by zero"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunErrorMessage(c.number), c.text);
    cap.script.push_back(' ');
    EXPECT_EQ(ErrorExitHandler(k, c.number, true), c.number);
    const std::string t = c.text;
    // Same centring as in the handler's box: the 34 characters for 155 start at column 23, the 17
    // for number 1 at column 31.
    EXPECT_EQ(ShownText(cap.shown, 16, (80 - static_cast<int>(t.size())) / 2, static_cast<int>(t.size())), t);
    EXPECT_EQ(ShownBoxRow(cap.shown, 21), "Run time error " + std::to_string(c.number));
  }
}

TEST_F(Report, NormalEndShowsNoBoxButGivesTheConsoleBack) {
  SetTextColor(k.term, 14);
  SetTextBackground(k.term, 1);
  const Screen before = k.term.scr;
  // A key that must be left over: had the normal end waited, the script would be empty.
  cap.script.push_back('x');
  EXPECT_EQ(ErrorExitHandler(k, 0, false), 0);
  EXPECT_FALSE(cap.any);
  EXPECT_EQ(cap.script.size(), 1u);  // no key asked for
  EXPECT_TRUE(SameCells(k.term.scr, before));
  EXPECT_TRUE(k.term.scr.cursorVisible);
  EXPECT_EQ(k.term.scr.textAttr, 7);
  EXPECT_FALSE(k.err.criticalHandler);  // the hook as it was before start-up
}

TEST_F(Report, WhenNoKeyCanComeTheReportDoesNotWait) {
  const Screen before = k.term.scr;
  // The script is empty, so a report that insisted on a key would hang here. It is still shown,
  // and the screen is still restored.
  EXPECT_EQ(ErrorExitHandler(k, 152, true), 152);  // headless, no key left
  EXPECT_EQ(ShownBoxRow(cap.shown, 16), "Drive not ready");
  EXPECT_TRUE(SameCells(k.term.scr, before));

  // The run told to stop while the report waits: no further wait.
  cap.script.clear();
  NoteEndSignal(SIGHUP);
  EXPECT_EQ(ErrorExitHandler(k, 150, true), 150);
  EXPECT_TRUE(SameCells(k.term.scr, before));
}

TEST_F(Report, KeysTypedBeforeTheReportDoNotDismissIt) {
  // Typed ahead, so it must be thrown away; the report waits for the key from the script and
  // leaves the queue empty.
  k.term.kbd.queue.push_back('q');
  cap.script.push_back(0);
  // An extended key arrives as 0 and then a code. Reading just the 0 would leave the second half
  // for whoever reads next.
  cap.script.push_back(Key::F1);  // an extended key: both codes taken
  ErrorExitHandler(k, 203, true);
  EXPECT_TRUE(cap.script.empty());
  EXPECT_TRUE(k.term.kbd.queue.empty());
}

TEST(RunErrorNumber, FailuresReachingTheOutermostFrame) {
  // Returns -1 when nothing was thrown, a value that none of the expectations uses.
  auto number = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return RunErrorNumber(std::current_exception());
    }
    return -1;
  };
  EXPECT_EQ(number([] { RunError(152); }), 152);
  EXPECT_EQ(number([] { throw std::bad_alloc(); }), 203);
  // filesystem_error carries an error code like system_error, so a full disk gives 101 here, by
  // its code and not by the text.
  EXPECT_EQ(number([] { throw std::filesystem::filesystem_error("w", std::make_error_code(std::errc::no_space_on_device)); }), 101);
  EXPECT_EQ(number([] { throw std::system_error(ENOENT, std::generic_category()); }), 2);
  // The system category must be understood as well as the generic one, since both carry errno
  // values here.
  EXPECT_EQ(number([] { throw std::system_error(EACCES, std::system_category()); }), 5);
  EXPECT_EQ(number([] { throw std::system_error(EROFS, std::generic_category()); }), 150);
  EXPECT_EQ(number([] { throw std::system_error(EIO, std::generic_category()); }), 100);
  // A stream failure has no errno value behind it, yet it ends with the same 100 as EIO.
  EXPECT_EQ(number([] { throw std::ios_base::failure("read"); }), 100);
  EXPECT_EQ(number([] { std::string("ab").at(5); }), 201);
  EXPECT_EQ(number([] { throw std::runtime_error("?"); }), 255);
  // Something that is not a std::exception must still give a number instead of escaping.
  EXPECT_EQ(number([] { throw 7; }), 255);
}

namespace {

// A catalog in memory whose file lies in a temporary folder. The file holds recognisable text, so
// any write over it would show.
struct Recovery : ::testing::Test {
  std::string dir;
  CapturingConsole cap;
  Kivol k;
  void SetUp() override {
    char t[] = "/tmp/kivol-recover-XXXXXX";
    dir = mkdtemp(t);
    k.term.con = &cap;
    InitErrorHandling(k);
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    std::ofstream(dir + "/CATALOG.CAT", std::ios::binary) << "the good catalog\r\n";
    // Set after ResetCatalog, which is handed the default name, so that the tests work on the file
    // in the temporary folder.
    k.cat.CatalogFileName = dir + "/CATALOG.CAT";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void AddVolume(const char* name) {
    CatEntryPtr v = NewEntry(k.heap);
    v->Name.assign(name);
    v->Attr = 24;
    InsertSorted(v, k.cat.Root);
    // Marks the changes as unsaved, which is the condition for an error end to write a recovery
    // file.
    k.cat.CatalogChanged = true;
  }
  static std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace

TEST_F(Recovery, AnErrorEndWithUnsavedChangesWritesBesideTheCatalogNeverOverIt) {
  AddVolume("VOL1:");
  cap.script.push_back(' ');
  EXPECT_EQ(ErrorExitHandler(k, 152, true), 152);
  EXPECT_EQ(Read(dir + "/CATALOG.CAT"), "the good catalog\r\n");
  // The record begins with the Attr value 24 given in AddVolume and ends with the name.
  EXPECT_EQ(Read(dir + "/CATALOG.CAT.RECOVER"), "24        0 0 FFFVOL1:\r\n");
  EXPECT_EQ(k.err.RecoveryNote, "kivol: the unsaved catalog was written to " + dir + "/CATALOG.CAT.RECOVER\n");
  // A later end keeps the earlier recovery file.
  AddVolume("VOL2:");
  NoteEndSignal(SIGTERM);
  // The poll is what turns the noted signal into an error: it throws, and the end that follows
  // needs no key. 143 is 128 plus SIGTERM's 15.
  EXPECT_THROW(KeyPressed(k.term), RunTimeError);
  EXPECT_EQ(ErrorExitHandler(k, 143, true), 143);
  ClearPendingEndSignal();
  EXPECT_EQ(Read(dir + "/CATALOG.CAT.RECOVER"), "24        0 0 FFFVOL1:\r\n");
  // The second file holds the whole catalog, not just the newer volume. The middle flag of VOL1
  // has become T now that VOL2 follows it.
  EXPECT_EQ(Read(dir + "/CATALOG.CAT.RECOVER2"), "24        0 0 FTFVOL1:\r\n24        0 0 FFFVOL2:\r\n");
}

TEST_F(Recovery, NothingIsWrittenWithoutChangesOrOnTheNormalWayOut) {
  cap.script.push_back(' ');
  ErrorExitHandler(k, 203, true);  // no changes
  AddVolume("VOL1:");
  // Changes exist this time, but the end is a normal one, so they are not rescued.
  ErrorExitHandler(k, 0, false);  // the user left, answering the save question
  EXPECT_EQ(k.err.RecoveryNote, "");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Listing the whole folder would reveal a recovery file under any name.
  EXPECT_EQ(names, std::vector<std::string>{"CATALOG.CAT"});
}

TEST_F(Recovery, ACatalogThatIsNoHostFileRecoversInTheStartingDirectory) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'A', {dir + "/none.img"}, err)) << err;
  // The name lies on a mapped drive, so there is no host folder beside it; the drive and backslash
  // are dropped and DISKS.CAT is used in the current directory.
  k.cat.CatalogFileName = "A:\\DISKS.CAT";
  const std::string got = RecoveryFileName(k);
  // The current directory is shared by the whole process, so it goes back before the result is
  // checked.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(got, dir + "/DISKS.CAT.RECOVER");
}

namespace {

// A disk that is full in the folders named (writes there fail with ENOSPC)
// and fine everywhere else.
struct FullIn : FileOps {
  // The closing slash keeps a folder from matching a neighbour whose name merely begins the same
  // way.
  std::vector<std::string> full;  // folders, each ending in "/"
  ssize_t Write(int fd, const void* b, size_t n) override {
    char link[64], path[4096];
    // Write receives a descriptor and no name, so the path is looked up through the link that
    // Linux keeps for each open file.
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t m = readlink(link, path, sizeof path - 1);
    // readlink adds no closing zero, so the length comes from its result. If it fails the path is
    // empty, matches none of the folders, and the write goes through.
    const std::string p = m > 0 ? std::string(path, static_cast<size_t>(m)) : std::string();
    for (const std::string& f : full)
      if (p.rfind(f, 0) == 0) {
        // Callers learn the reason from errno, so it is set before the -1 that reports the
        // failure.
        errno = ENOSPC;
        return -1;
      }
    return FileOps::Write(fd, b, n);
  }
};

// Sets an environment variable for the life of the guard.
struct EnvGuard {
  std::string name, old;
  // Tells a variable that was unset from one that was empty, so the destructor can remove it or
  // restore it accordingly.
  bool had;
  EnvGuard(const char* n, const std::string& v) : name(n) {
    const char* o = std::getenv(n);
    had = o != nullptr;
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (o) old = o;
    setenv(n, v.c_str(), 1);
  }
  ~EnvGuard() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

}  // namespace

TEST_F(Recovery, AFullDiskBesideTheCatalogRecoversInTheStateFolderThenInATemporaryOne) {
  char t[] = "/tmp/kivol-elsewhere-XXXXXX";
  const std::string other = mkdtemp(t);
  // The state folder does not exist yet; the recovery has to create it, whereas the temporary
  // folder is made by the test.
  EnvGuard state("XDG_STATE_HOME", other + "/state");
  EnvGuard tmp("TMPDIR", other + "/tmp");
  std::filesystem::create_directory(other + "/tmp");
  const std::string beside = dir + "/CATALOG.CAT.RECOVER", inState = other + "/state/kivol/CATALOG.CAT.RECOVER";
  FullIn disk;
  k.dos.files = &disk;
  AddVolume("VOL1:");
  k.err.EndSignal = SIGHUP;  // the terminal hung up: nobody to read a report
  const std::string body = "24        0 0 FFFVOL1:\r\n";

  // Just the catalog's folder is full, so the first fallback is used. Opening a file there still
  // works and only the write fails, so the check below also proves that the empty file is removed.
  disk.full = {dir + "/"};
  ErrorExitHandler(k, 129, true);
  EXPECT_EQ(Read(inState), body);
  EXPECT_EQ(k.err.RecoveryNote,
            "kivol: the unsaved catalog could not be written to " + beside + "; it was written to " + inState + "\n");
  EXPECT_FALSE(std::filesystem::exists(beside));

  // The state folder fails too. Its first recovery file is still there from the step before, so
  // the name tried and reported is the next one, ending in 2.
  disk.full = {dir + "/", other + "/state/"};
  ErrorExitHandler(k, 129, true);
  std::string inTmp;
  // The folder under TMPDIR has a name the test cannot know, so it is found by listing. If none
  // was made, inTmp stays empty and the next check stops the test.
  for (const auto& e : std::filesystem::directory_iterator(other + "/tmp")) inTmp = e.path().string() + "/CATALOG.CAT.RECOVER";
  ASSERT_EQ(inTmp.rfind(other + "/tmp/kivol-", 0), 0u) << inTmp;
  EXPECT_EQ(Read(inTmp), body);
  EXPECT_EQ(k.err.RecoveryNote, "kivol: the unsaved catalog could not be written to " + beside + " or " + inState +
                                    "2; it was written to " + inTmp + "\n");

  // The prefix covers both the state and the temporary folder, so no place is left and the note
  // has to list all three.
  disk.full = {dir + "/", other + "/"};
  ErrorExitHandler(k, 129, true);
  // Compares the beginning alone, because the rest of the temporary folder's name differs from run
  // to run.
  EXPECT_EQ(k.err.RecoveryNote.rfind("kivol: the unsaved catalog could not be written to " + beside + ", " + inState +
                                         "2 or " + other + "/tmp/kivol-", 0),
            0u)
      << k.err.RecoveryNote;
  // Lies outside dir, so the fixture's TearDown does not remove it.
  std::filesystem::remove_all(other);
}
