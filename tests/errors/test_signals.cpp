#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>

#include "errors/handlers.h"
#include "dos/runerror.h"
#include "errors/capture.h"

namespace {

struct EndSignals : ::testing::Test {
  CapturingConsole cap;
  Kivol k;
  void SetUp() override {
    k.term.con = &cap;
    ClearPendingEndSignal();
  }
  void TearDown() override { ClearPendingEndSignal(); }
};

// In a death test's child: no terminal to draw on or to wait for.
void Detach() {
  int fd = open("/dev/null", O_RDWR);
  dup2(fd, 0);
  dup2(fd, 1);
}

int Deep(int n) {
  volatile char pad[512];
  pad[0] = static_cast<char>(n);
  if (n < 0) return 0;
  return Deep(n + 1) + pad[0];
}

}  // namespace

TEST_F(EndSignals, TheNextKeyWaitEndsTheRunWithoutTakingAKey) {
  InitErrorHandling(k);
  cap.script.push_back('x');
  NoteEndSignal(SIGTERM);
  try {
    ReadKey(k.term);
    FAIL() << "the run went on";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code, 128 + SIGTERM);
  }
  EXPECT_EQ(k.err.EndSignal, SIGTERM);
  EXPECT_EQ(cap.script.size(), 1u);
  // Ending, the key waits go on as usual; the end itself shows no box.
  EXPECT_EQ(ErrorExitHandler(k, 128 + SIGTERM, true), 143);
  EXPECT_FALSE(cap.any);
  EXPECT_TRUE(k.term.scr.cursorVisible);
}

TEST_F(EndSignals, LongWorkPollingForKeysNoticesItToo) {
  InitErrorHandling(k);
  EXPECT_FALSE(KeyPressed(k.term));
  NoteEndSignal(SIGHUP);
  EXPECT_THROW(KeyPressed(k.term), RunTimeError);
  EXPECT_EQ(k.err.EndSignal, SIGHUP);
}

TEST_F(EndSignals, WithoutErrorHandlingInstalledKeysAreUnaffected) {
  cap.script.push_back('x');
  NoteEndSignal(SIGTERM);
  EXPECT_EQ(ReadKey(k.term), 'x');
}

TEST(Signals, TermHangupAndInterruptOnlyMarkTheRunUntilRepeated) {
  EXPECT_EXIT(
      {
        Detach();
        InstallSignalHandlers();
        ClearPendingEndSignal();
        raise(SIGHUP);
        if (PendingEndSignal() != SIGHUP) _exit(1);
        // The terminal backend raises SIGHUP again as it finds the terminal gone.
        for (int i = 0; i < 5; ++i) raise(SIGHUP);
        if (PendingEndSignal() != SIGHUP) _exit(2);
        raise(SIGTERM);  // a further request while the first waits: end now
        _exit(3);
      },
      ::testing::ExitedWithCode(129), "");
  EXPECT_EXIT(
      {
        Detach();
        InstallSignalHandlers();
        ClearPendingEndSignal();
        raise(SIGTERM);
        raise(SIGTERM);
        _exit(3);
      },
      ::testing::ExitedWithCode(143), "");
  EXPECT_EXIT(
      {
        Detach();
        InstallSignalHandlers();
        ClearPendingEndSignal();
        for (int i = 0; i < 60; ++i) raise(SIGHUP);  // a run that never comes to an end
        _exit(3);
      },
      ::testing::ExitedWithCode(129), "");
  EXPECT_EXIT(
      {
        Detach();
        InstallSignalHandlers();
        ClearPendingEndSignal();
        raise(SIGINT);
        raise(SIGPIPE);  // ignored: a closed printer pipe is a write error
        _exit(PendingEndSignal() == SIGINT ? 9 : 1);
      },
      ::testing::ExitedWithCode(9), "");
}

TEST(Signals, ProgramsStartedFromTheRunKeepTheDefaultBrokenPipe) {
  EXPECT_EXIT(
      {
        Detach();
        InstallSignalHandlers();
        const int st = std::system("kill -PIPE $$; exit 0");
        _exit(WIFSIGNALED(st) && WTERMSIG(st) == SIGPIPE ? 9 : 1);
      },
      ::testing::ExitedWithCode(9), "");
}

namespace {

// A real division by zero, left to the processor's trap: a build with the
// undefined-behaviour checks must not stop it first.
__attribute__((no_sanitize("undefined"))) void DivideByZero() {
  volatile int zero = 0;
  volatile int seven = 7;
  volatile int r = seven / zero;
  (void)r;
}

}  // namespace

TEST(Signals, FatalSignalsEndWithTheirNumbers) {
  EXPECT_EXIT(
      {
        Detach();
        InstallSignalHandlers();
        DivideByZero();
      },
      ::testing::ExitedWithCode(200), "");
  EXPECT_EXIT(
      {
        Detach();
        InstallSignalHandlers();
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(139), "");
  EXPECT_EXIT(
      {
        Detach();
        InstallSignalHandlers();
        abort();
      },
      ::testing::ExitedWithCode(134), "");
  // A stack overflow still reaches its handler (it runs on a stack of its own).
  EXPECT_EXIT(
      {
        Detach();
        InstallSignalHandlers();
        Deep(0);
      },
      ::testing::ExitedWithCode(139), "");
}
