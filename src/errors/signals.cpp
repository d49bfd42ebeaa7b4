// The signals that end a run. SIGTERM, SIGHUP and SIGINT only set a flag:
// the next key wait ends the run through the exit handler, outside the
// signal handler, so that unsaved changes can be written to the recovery
// file. A fatal signal means the program's state cannot be trusted: its
// handler draws the report straight onto the terminal with write(), waits
// for one key with poll()/read(), gives the terminal back and ends the
// process, using only async-signal-safe calls.
//
// Numbers: SIGFPE is run-time error 200 ("Division by zero"); SIGSEGV 139,
// SIGBUS 135, SIGILL 132 and SIGABRT 134 (128 + signal, "Unknown Error # ");
// a run ended by SIGHUP, SIGINT or SIGTERM exits with 129, 130 or 143.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "errors/handlers.h"
#include "dos/runerror.h"
#include "term/terminal.h"
#include "run/kivol.h"

namespace {

volatile std::sig_atomic_t gEndSignal = 0;
bool gUtf8 = true;  // the locale's line drawing, fixed at installation
alignas(16) char gAltStack[64 * 1024];

// Fixed-size text built without allocation.
struct SafeText {
  char buf[2048];
  size_t n = 0;
  void add(const char* s) {
    while (*s && n < sizeof buf) buf[n++] = *s++;
  }
  void addNum(int v) {
    char d[12];
    int i = 0;
    if (v < 0) { add("-"); v = -v; }
    do { d[i++] = static_cast<char>('0' + v % 10); v /= 10; } while (v && i < 11);
    while (i > 0 && n < sizeof buf) buf[n++] = d[--i];
  }
  void at(int row, int col) {
    add("\x1b[");
    addNum(row);
    add(";");
    addNum(col);
    add("H");
  }
  void repeat(const char* s, int count) {
    for (int i = 0; i < count; ++i) add(s);
  }
};

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

size_t Length(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The "Fatal  Error" box of the exit handler, rows 15-23, columns 15-65.
void DrawFatalBox(int fd, int code) {
  const char* h = gUtf8 ? "\xE2\x94\x80" : "-";
  const char* v = gUtf8 ? "\xE2\x94\x82" : "|";
  SafeText t;
  t.add("\x1b[0;1;37;40m\x1b[?25l");
  t.at(15, 15);
  t.add(gUtf8 ? "\xE2\x94\x8C" : "+");
  t.repeat(h, 49);
  t.add(gUtf8 ? "\xE2\x94\x90" : "+");
  for (int row = 16; row <= 22; ++row) {
    t.at(row, 15);
    t.add(v);
    t.repeat(" ", 49);
    t.add(v);
  }
  t.at(23, 15);
  t.add(gUtf8 ? "\xE2\x94\x94" : "+");
  t.repeat(h, 49);
  t.add(gUtf8 ? "\xE2\x94\x98" : "+");
  t.at(15, 34);
  t.add("Fatal  Error");
  // The description, centred as the exit handler centres it.
  char desc[40];
  size_t dn = 0;
  const char* known = code == 200 ? "Division by zero" : nullptr;
  if (known) {
    dn = Length(known);
    std::memcpy(desc, known, dn);
  } else {
    const char* u = "Unknown Error # ";
    dn = Length(u);
    std::memcpy(desc, u, dn);
    SafeText num;
    num.addNum(code);
    std::memcpy(desc + dn, num.buf, num.n);
    dn += num.n;
  }
  desc[dn] = 0;
  t.at(16, (80 - static_cast<int>(dn)) / 2);
  t.add(desc);
  t.at(17, 22);
  t.add("If you are unable to correct the error");
  t.at(18, 22);
  t.add("Please report the error and exact");
  t.at(19, 22);
  t.add("circumstances when it occurred to us.");
  t.at(20, 28);
  t.add(" Press a key to continue ");
  t.at(21, 30);
  t.add("Run time error ");
  t.addNum(code);
  WriteAll(fd, t.buf, t.n);
}

// One key from the terminal; returns at once when none can come.
void WaitOneKey(int fd) {
  if (!isatty(fd)) return;
  struct pollfd p = {fd, POLLIN, 0};
  for (;;) {
    int r = poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) {
      if (gEndSignal) return;  // told to stop, or the terminal hung up
      continue;
    }
    if (r <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return;
    char junk[64];
    (void)!read(fd, junk, sizeof junk);
    return;
  }
}

void FatalSignal(int sig) {
  const int code = sig == SIGFPE ? 200 : 128 + sig;
  const int out = isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1;
  if (out >= 0) {
    DrawFatalBox(out, code);
    WaitOneKey(STDIN_FILENO);
  }
  TerminalEmergencyRestore();
  _exit(code);
}

volatile std::sig_atomic_t gHangUps = 0;

void EndSignal(int sig) {
  if (gEndSignal != 0) {
    // The terminal backend raises SIGHUP again each time it finds the
    // terminal gone, on its way back to the key wait: only a run that keeps
    // finding it gone without ending is stopped here. A SIGTERM or SIGINT
    // sent a second time means the run did not come to a key wait: stop now.
    gHangUps = gHangUps + 1;
    if (sig != SIGHUP || gHangUps > 50) {
      TerminalEmergencyRestore();
      _exit(128 + gEndSignal);
    }
    return;
  }
  gEndSignal = sig;
}

void NoOp(int) {}

}  // namespace

void NoteEndSignal(int sig) {
  if (gEndSignal == 0) gEndSignal = sig;
}

int PendingEndSignal() { return gEndSignal; }

void ClearPendingEndSignal() {
  gEndSignal = 0;
  gHangUps = 0;
}

void CheckEndSignal(Kivol& k) {
  const int sig = gEndSignal;
  if (sig == 0 || k.err.EndSignal != 0) return;  // none, or already ending
  k.err.EndSignal = sig;
  RunError(128 + sig);
}

void InstallSignalHandlers() {
  const char* cs = nl_langinfo(CODESET);
  gUtf8 = cs && std::strcmp(cs, "UTF-8") == 0;

  stack_t ss{};
  ss.ss_sp = gAltStack;
  ss.ss_size = sizeof gAltStack;
  sigaltstack(&ss, nullptr);  // a stack overflow still reaches its handler

  struct sigaction end {};
  end.sa_handler = EndSignal;
  sigemptyset(&end.sa_mask);
  end.sa_flags = 0;  // no restart: a blocking key read returns at once
  for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaction(s, &end, nullptr);

  struct sigaction fatal {};
  fatal.sa_handler = FatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int s : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGABRT}) sigaction(s, &fatal, nullptr);

  // A handler that does nothing rather than SIG_IGN: programs started from
  // the run get the default back, as they expect.
  struct sigaction quiet {};
  quiet.sa_handler = NoOp;
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &quiet, nullptr);
}
