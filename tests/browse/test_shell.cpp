/*
 * Checks which program the shell command starts, which error number a failed start gives, and what
 * the screen holds before, during and after the run. The fixture provides a temporary directory
 * where tests write small sh scripts, reached through COMSPEC and SHELL or started directly. Some
 * scripts leave a file behind, and the test reads it after RunShell returns to learn what ran and
 * how.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "browse/shell.h"
#include "support/screen_test.h"
#include "ui/video.h"

namespace fs = std::filesystem;

namespace {

// Sets or removes an environment variable for one test, and puts it back.
struct EnvVar {
  std::string name;
  std::optional<std::string> old;
  EnvVar(std::string n, const char* value) : name(std::move(n)) {
    // The value is copied at once, because a later setenv may invalidate the pointer from getenv.
    // An unset variable leaves old empty, which differs from one set to "".
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  }
  // Objects for the same variable nest: the later one is destroyed first and puts back the value
  // that the earlier one had set.
  ~EnvVar() {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

struct ShellFixture : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // The process id keeps test programs that run side by side out of each other's files.
    dir = fs::temp_directory_path() / ("osshell_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // A small interpreter that records how it was started, then exits.
  std::string Script(const std::string& name, const std::string& body, bool executable = true) {
    fs::path p = dir / name;
    // The unnamed stream closes at the end of this statement, so the script is complete before
    // anything tries to run it.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), executable ? 0755 : 0644);
    return p.string();
  }
  std::string Slurp(const std::string& name) {
    std::ifstream in(dir / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

void PaintScreen(Kivol& k) {
  // Letter and attribute both change from cell to cell, so a shift by one row or column shows up.
  // Cell (1,1) gets 'C' and attribute 4; the highest attribute, 25 * 3 + 80 = 155, still fits a
  // byte.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      CellAt(k.term.scr, r, c) = Cell{static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(r * 3 + c)};
  k.term.scr.cursorVisible = false;
}

}  // namespace

TEST_F(ShellFixture, RunsShellWithoutArgumentsAndRestoresScreen) {
  std::string out = (dir / "ran").string();
  EnvVar comspec("COMSPEC", nullptr);
  // The script writes its argument count and the path it was started by, hence "0 " and the full
  // path below.
  EnvVar shell("SHELL", Script("sh1", "echo \"$# $0\" > '" + out + "'").c_str());
  Kivol k;
  PaintScreen(k);
  Screen before = k.term.scr;
  RunShell(k);
  EXPECT_EQ(Slurp("ran"), "0 " + (dir / "sh1").string() + "\n");
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(CellAt(k.term.scr, r, c), CellAt(before, r, c)) << r << "," << c;
  EXPECT_FALSE(k.term.scr.cursorVisible);
}

TEST_F(ShellFixture, ComspecComesBeforeShell) {
  EnvVar comspec("COMSPEC", Script("com", "touch '" + (dir / "com.ran").string() + "'").c_str());
  EnvVar shell("SHELL", Script("sh", "touch '" + (dir / "sh.ran").string() + "'").c_str());
  EXPECT_EQ(CommandInterpreterPath(), (dir / "com").string());
  Kivol k;
  RunShell(k);
  EXPECT_TRUE(fs::exists(dir / "com.ran"));
  EXPECT_FALSE(fs::exists(dir / "sh.ran"));
  // An empty COMSPEC names nothing: SHELL is taken.
  EnvVar empty("COMSPEC", "");
  EXPECT_EQ(CommandInterpreterPath(), (dir / "sh").string());
}

TEST_F(ShellFixture, FailedStartsGiveTheMatchingDosError) {
  std::string plain = Script("plain", "true", false);
  fs::path junk = dir / "junk";
  // The file may be executed but has neither a "#!" line nor a program header, so the start fails
  // on its content, not on permissions.
  std::ofstream(junk) << std::string(64, '\x01');
  chmod(junk.c_str(), 0755);
  // A missing directory gives 2 like a missing file; 3 needs a path that runs through something
  // that is not a directory, here the file plain.
  struct { std::string path; int err; } cases[] = {
      {"", 2},
      {(dir / "missing").string(), 2},
      {(dir / "nodir" / "sh").string(), 2},
      {plain + "/sh", 3},
      {plain, 5},
      {dir.string(), 5},
      {junk.string(), 11},
      {Script("ok", "exit 3"), 0},  // the interpreter's own exit code is no start error
  };
  for (auto& tc : cases) EXPECT_EQ(ExecuteProgram(tc.path), tc.err) << tc.path;
}

TEST_F(ShellFixture, NoInterpreterReturnsToTheUnchangedScreen) {
  EnvVar comspec("COMSPEC", nullptr);
  EnvVar shell("SHELL", nullptr);
  EXPECT_EQ(CommandInterpreterPath(), "");
  Kivol k;
  PaintScreen(k);
  Screen before = k.term.scr;
  RunShell(k);
  EXPECT_TRUE(std::memcmp(k.term.scr.cells, before.cells, sizeof before.cells) == 0);
  EXPECT_FALSE(k.term.scr.cursorVisible);
}

// Records the cells as they are when the terminal is handed over.
struct SuspendSpy : HeadlessConsole {
  const Screen* live = nullptr;
  Screen atSuspend;
  bool suspended = false, resumed = false;
  // RunShell puts the old screen back before it returns, so the message can only be seen in a copy
  // taken here. live must be set by then.
  void Suspend() override { suspended = true; atSuspend = *live; }
  void Resume(const Screen&) override { resumed = true; }
};

TEST_F(ShellFixture, ShowsTheReturnMessageWhileTheShellRuns) {
  EnvVar comspec("COMSPEC", nullptr);
  EnvVar shell("SHELL", Script("sh", "exit 0").c_str());
  Kivol k;
  SuspendSpy spy;
  spy.live = &k.term.scr;
  k.term.con = &spy;
  PaintScreen(k);
  RunShell(k);
  // spy is destroyed before k, so k must not keep pointing at it.
  k.term.con = &k.term.headless;
  EXPECT_TRUE(spy.suspended);
  EXPECT_TRUE(spy.resumed);
  const Screen& s = spy.atSuspend;
  std::string row1;
  for (int c = 1; c <= 80; ++c) row1.push_back(static_cast<char>(CellAt(s, 1, c).ch));
  // 25 blanks, 30 characters of text and 25 blanks fill the 80 columns; the text starts in column
  // 26, whose attribute is checked next.
  EXPECT_EQ(row1, std::string(25, ' ') + "Type <EXIT> to return to Kivol" + std::string(25, ' '));
  EXPECT_EQ(CellAt(s, 1, 26).attr, 0x0C);
  EXPECT_EQ(CellAt(s, 24, 80).ch, ' ');
  EXPECT_EQ(CellAt(s, 25, 1).ch, CellAt(k.term.scr, 25, 1).ch);  // row 25 is not cleared
  EXPECT_TRUE(s.cursorVisible);
}
