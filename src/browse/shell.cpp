#include "browse/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/kivol.h"
#include "ui/primitives.h"
#include "ui/video.h"

extern char** environ;

namespace {

const char kExitMessage[] = "Type <EXIT> to return to Kivol";

int DosErrorOf(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: return 5;
    case ENOMEM: case E2BIG: case EAGAIN: return 8;
    case ENOEXEC: return 11;
    default: return 31;
  }
}

// While the interpreter has the terminal, the keyboard's interrupt keys are
// its own: they must not end this program. Restored on every way out.
struct InterruptsIgnored {
  struct sigaction oldInt {}, oldQuit {};
  InterruptsIgnored() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &oldInt);
    sigaction(SIGQUIT, &ign, &oldQuit);
  }
  ~InterruptsIgnored() {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
  }
};

// An interpreter with job control may leave the terminal to another process
// group; take it back so the screen can be drawn again.
void ReclaimTerminal() {
  if (!isatty(STDIN_FILENO)) return;
  pid_t own = getpgrp();
  if (tcgetpgrp(STDIN_FILENO) == own) return;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(STDIN_FILENO, own);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void ToTerminal(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string CommandInterpreterPath() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

int ExecuteProgram(const std::string& path) {
  if (path.empty()) return 2;
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return 8;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGCHLD, SIGWINCH, SIGHUP,
                SIGTERM, SIGALRM})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char> arg0(path.begin(), path.end());
  arg0.push_back('\0');
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  int err;
  {
    InterruptsIgnored quiet;
    err = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
    if (err == 0) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  posix_spawnattr_destroy(&attr);
  ReclaimTerminal();
  return DosErrorOf(err);
}

void RunShell(Kivol& k) {
  std::vector<uint8_t> saved(2 * 80 * 25);
  SaveScreenRect(k, 1, 1, 25, 80, saved.data());
  SetTextBackground(k.term, Color(k, ScreenBackground));
  SetTextColor(k.term, Color(k, ScreenText));
  ClearTextWindow(k.term);
  FastWriteCentered(k, 1, 1, 80, 0x0C, kExitMessage);
  CursorOn(k);

  // The cell screen is not shown while the interpreter runs: the terminal
  // gets the same first line, in light red, above the first prompt.
  const bool realTerminal = !k.term.con->Headless();
  k.term.con->Suspend();
  if (realTerminal)
    ToTerminal(std::string("\x1b[0m\x1b[H\x1b[2J\x1b[1;26H\x1b[1;31m") + kExitMessage +
               "\x1b[0m\r\n\x1b[?25h");

  int dosError = ExecuteProgram(CommandInterpreterPath());
  if (dosError != 0) {
    std::string text = "Dos error #" + std::to_string(dosError);
    WriteLine(k.term, text);
    if (realTerminal) ToTerminal(text + "\r\n");
  }

  RestoreScreenRect(k, 1, 1, 25, 80, saved.data());
  CursorOff(k);
  k.term.con->Resume(k.term.scr);
}
