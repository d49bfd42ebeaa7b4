// The terminal backend on a pseudo-terminal: line modes, keys through the
// real file descriptor, and the terminal given back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "term/screen.h"
#include "term/terminal.h"

namespace {

// The child's side: reports one line per step on fd `report`.
void Say(int report, const std::string& line) {
  std::string l = line + "\n";
  ssize_t r = write(report, l.data(), l.size());
  (void)r;
}

std::string Mode() {
  termios t{};
  tcgetattr(STDIN_FILENO, &t);
  std::string m;
  m += (t.c_lflag & ICANON) ? "icanon " : "-icanon ";
  m += (t.c_lflag & ECHO) ? "echo " : "-echo ";
  m += (t.c_lflag & ISIG) ? "isig " : "-isig ";
  m += (t.c_iflag & ICRNL) ? "icrnl" : "-icrnl";
  return m;
}

// Reads codes until n have come.
std::string Keys(ConsoleBackend& t, size_t n) {
  std::deque<uint8_t> q;
  while (q.size() < n) t.Poll(q, true);
  std::string s;
  for (uint8_t c : q) s += std::to_string(c) + " ";
  return s;
}

[[noreturn]] void Child(int report) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  Say(report, "before " + Mode());
  auto t = OpenTerminal();
  if (!t) {
    Say(report, "no terminal");
    _exit(1);
  }
  Say(report, "open " + Mode());
  static Screen s;
  CellAt(s, 1, 1).ch = 'K';
  t->Present(s);
  Say(report, "ready");
  Say(report, "keys " + Keys(*t, 5));   // ESC [ A, Ctrl-C, e acute, CR
  Say(report, "esc " + Keys(*t, 1));    // a lone ESC
  {
    std::deque<uint8_t> q;
    std::deque<bool> pasted;
    while (q.size() < 3) t->PollMarked(q, pasted, true);
    std::string s;
    for (size_t i = 0; i < q.size(); ++i) s += std::to_string(q[i]) + (pasted[i] ? "p " : " ");
    Say(report, "paste " + s);
  }
  t->Suspend();
  Say(report, "suspended " + Mode());
  t->Resume(s);
  Say(report, "resumed " + Mode());
  t.reset();
  Say(report, "closed " + Mode());
  _exit(0);
}

struct PtyChild {
  int master = -1, report = -1;
  pid_t pid = -1;
  std::string pending;  // report text not yet taken
  std::string shown;    // what the child wrote to its terminal

  // The next report line, draining the terminal output meanwhile.
  std::string Next() {
    for (int i = 0; i < 200; ++i) {  // up to ~10 s
      size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return line;
      }
      pollfd fds[2] = {{master, POLLIN, 0}, {report, POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      char buf[4096];
      if (fds[0].revents & POLLIN) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) shown.append(buf, static_cast<size_t>(n));
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = read(report, buf, sizeof buf);
        if (n > 0) pending.append(buf, static_cast<size_t>(n));
        else if (n == 0) return "<child ended>";
      }
    }
    return "<timeout>";
  }
  void Type(const std::string& bytes) {
    ssize_t r = write(master, bytes.data(), bytes.size());
    (void)r;
  }
};

// Runs child(report fd) on a fresh pseudo-terminal (80x25 unless told).
bool StartOnPty(PtyChild& c, void (*child)(int), int rows = 25, int cols = 80) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return false;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid < 0) return false;
  if (c.pid == 0) {
    close(pipefd[0]);
    child(pipefd[1]);
    _exit(0);
  }
  close(pipefd[1]);
  c.report = pipefd[0];
  return true;
}

int Finish(PtyChild& c) {
  int status = 0;
  waitpid(c.pid, &status, 0);
  // Whatever the child wrote last may still be on its way through the pty.
  for (;;) {
    pollfd p{c.master, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) break;
    char buf[4096];
    ssize_t n = read(c.master, buf, sizeof buf);
    if (n <= 0) break;
    c.shown.append(buf, static_cast<size_t>(n));
  }
  close(c.master);
  close(c.report);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TerminalOnPty, RawModeKeysSuspendAndRestore) {
  PtyChild c;
  if (!StartOnPty(c, Child)) GTEST_SKIP() << "no pseudo-terminals here";

  const std::string before = c.Next();
  ASSERT_EQ(before.rfind("before icanon echo isig", 0), 0u) << before;
  // Raw: no line editing, no echo, no signals from keys, CR stays CR.
  EXPECT_EQ(c.Next(), "open -icanon -echo -isig -icrnl");
  ASSERT_EQ(c.Next(), "ready");
  c.Type("\x1b[A\x03\xc3\xa9\r");
  EXPECT_EQ(c.Next(), "keys 0 72 3 130 13 ");
  c.Type("\x1b");
  EXPECT_EQ(c.Next(), "esc 27 ");
  // Pasted text is marked as such, its line end dropped; the key after it is typed.
  c.Type("\x1b[200~Ab\r\x1b[201~x");
  EXPECT_EQ(c.Next(), "paste 65p 98p 120 ");
  // A child program gets the terminal in the mode the run found it in.
  EXPECT_EQ(c.Next(), "suspended " + before.substr(7));
  EXPECT_EQ(c.Next(), "resumed -icanon -echo -isig -icrnl");
  EXPECT_EQ(c.Next(), "closed " + before.substr(7));
  EXPECT_EQ(Finish(c), 0);
  // Bracketed paste is asked for while the run has the terminal, and only then.
  const size_t on = c.shown.find("\x1b[?2004h"), off = c.shown.find("\x1b[?2004l");
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(off, std::string::npos);
  EXPECT_LT(on, off);
  EXPECT_GT(c.shown.rfind("\x1b[?2004l"), c.shown.rfind("\x1b[?2004h"));
}

// What a signal handler calls when the run ends out of turn.
void EmergencyChild(int report) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  Say(report, "before " + Mode());
  auto t = OpenTerminal();
  static Screen s;
  if (t) t->Present(s);
  Say(report, t ? "open " + Mode() : "no terminal");
  TerminalEmergencyRestore();
  Say(report, "restored " + Mode());
  _exit(0);  // as a handler ends the run: no destructors
}

TEST(TerminalOnPty, EmergencyRestoreGivesTheTerminalBack) {
  PtyChild c;
  if (!StartOnPty(c, EmergencyChild)) GTEST_SKIP() << "no pseudo-terminals here";
  const std::string before = c.Next();
  EXPECT_EQ(c.Next(), "open -icanon -echo -isig -icrnl");
  EXPECT_EQ(c.Next(), "restored " + before.substr(7));
  EXPECT_EQ(Finish(c), 0);
  // Normal colours, cursor on, out of the alternate screen.
  EXPECT_NE(c.shown.find("\x1b[0m\x1b[?25h\x1b[?2004l\x1b[?1049l"), std::string::npos);
}

void SmallChild(int report) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  auto t = OpenTerminal();
  static Screen s;
  const char* mark = "SCREEN-SHOWN";
  for (int i = 0; mark[i]; ++i) CellAt(s, 5, 10 + i).ch = static_cast<uint8_t>(mark[i]);
  Say(report, t ? "open" : "no terminal");
  if (t) t->Present(s);  // waits for a size that fits
  Say(report, "presented");
  _exit(0);
}

// Too small, the screen waits behind the notice through every resize that
// still does not fit, and shows itself at the first that does.
TEST(TerminalOnPty, SmallTerminalWaitsForASizeThatFits) {
  PtyChild c;
  if (!StartOnPty(c, SmallChild, 20, 70)) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(c.Next(), "open");
  auto resize = [&](int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(c.master, TIOCSWINSZ, &ws);
  };
  auto drain = [&](int ms) {
    for (int i = 0; i < ms / 50; ++i) {
      pollfd p{c.master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = read(c.master, buf, sizeof buf);
      if (n > 0) c.shown.append(buf, static_cast<size_t>(n));
    }
  };
  drain(300);
  EXPECT_NE(c.shown.find("80 x 25"), std::string::npos);
  EXPECT_EQ(c.shown.find("SCREEN-SHOWN"), std::string::npos);
  c.shown.clear();
  resize(24, 79);
  drain(400);
  EXPECT_NE(c.shown.find("80 x 25"), std::string::npos) << "the notice is drawn again";
  EXPECT_EQ(c.shown.find("SCREEN-SHOWN"), std::string::npos) << "the screen came out at 79x24";
  resize(25, 80);
  EXPECT_EQ(c.Next(), "presented");
  EXPECT_EQ(Finish(c), 0);
  EXPECT_NE(c.shown.find("SCREEN-SHOWN"), std::string::npos);
}

// A TERM the screen cannot be drawn with gives no terminal, and a reason
// that names the problem and a value that works here.
std::string gTermValue;
void TermChild(int report) {
  if (gTermValue == "<unset>") unsetenv("TERM");
  else setenv("TERM", gTermValue.c_str(), 1);
  std::string why;
  auto t = OpenTerminal(&why);
  Say(report, t ? "open" : why);
  _exit(0);
}

TEST(TerminalOnPty, TermValuesTheScreenCannotUse) {
  struct Case {
    const char* term;
    const char* says;  // "" = opens
  } cases[] = {
      {"xterm-kitty-not-here", "the terminal type 'xterm-kitty-not-here' has no terminfo entry here"},
      {"", "TERM is not set"},
      {"<unset>", "TERM is not set"},
      {"dumb", "the terminal type 'dumb' cannot show a full screen"},
      {"xterm-256color", ""},
  };
  for (const Case& c : cases) {
    gTermValue = c.term;
    PtyChild p;
    if (!StartOnPty(p, TermChild)) GTEST_SKIP() << "no pseudo-terminals here";
    const std::string got = p.Next();
    EXPECT_EQ(Finish(p), 0);
    if (!*c.says) {
      EXPECT_EQ(got, "open") << c.term;
      continue;
    }
    EXPECT_EQ(got.rfind(c.says, 0), 0u) << c.term << ": " << got;
    EXPECT_NE(got.find("; try: TERM=xterm-256color kivol"), std::string::npos) << c.term << ": " << got;
  }
}

}  // namespace
