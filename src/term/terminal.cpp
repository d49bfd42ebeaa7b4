#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "term/terminal.h"

#include <curses.h>
#include <term.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

#include "term/screen.h"
#include "term/attr.h"
#include "term/layers.h"
#include "cp437/cp437.h"
#include "term/glyphs.h"
#include "term/keys.h"

const char* const kTooSmallNotice = " KIVOL NEEDS A SCREEN OF 80 x 25 - PLEASE ENLARGE THE WINDOW ";

namespace {

// How long the bytes of one key may lag behind each other: a lone Esc is
// told from the start of an escape sequence by this delay.
constexpr int kEscapeDelayMs = 40;
// A paste whose end mark has not come after this long has lost it: the
// keys after it are typed again.
constexpr int kPasteEndDelayMs = 1000;
// Pasted text arrives between marks, so that it is told from typing.
const char kPasteModeOn[] = "\x1b[?2004h";
const char kPasteModeOff[] = "\x1b[?2004l";

// What a signal handler may touch: the line mode to give back, and the
// resize flag with its wake-up pipe. There is only one terminal per process.
struct termios gSavedTermios;
volatile sig_atomic_t gSavedValid = 0;
volatile sig_atomic_t gResized = 0;
int gWakeFd[2] = {-1, -1};
constexpr int kInFd = STDIN_FILENO, kOutFd = STDOUT_FILENO;

void OnWinch(int) {
  const int saved = errno;
  gResized = 1;
  if (gWakeFd[1] >= 0) {
    ssize_t r = write(gWakeFd[1], "w", 1);
    (void)r;
  }
  errno = saved;
}

// Writes past curses, which has flushed what it holds after each refresh.
void WriteRaw(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = write(kOutFd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void DrainWakePipe() {
  char buf[64];
  while (gWakeFd[0] >= 0 && read(gWakeFd[0], buf, sizeof buf) > 0) {}
}

struct TerminalConsole final : ConsoleBackend {
  SCREEN* term = nullptr;
  struct sigaction oldWinch {};
  bool winchInstalled = false;
  KeyDecoder dec;
  bool utf8 = true;
  int palette = 0;  // 16, 8 or 0 (no colours)
  Cell shadow[kScreenRows][kScreenCols];
  bool haveShadow = false;  // shadow holds what the terminal shows
  bool shownCursor = false;
  int shownRow = 1, shownCol = 1;
  bool tooSmall = false;
  int rowOff = 0, colOff = 0;  // where the 80 x 25 screen sits: centred in a larger terminal
  bool interrupted = false;  // a signal (or a hang-up) came during a key wait
  bool pasteModeOn = false;  // bracketed paste asked for since the terminal was taken
  // The modern screen: drawn in the terminal's whole size from the frame
  // its layers make; the shadow is what the terminal shows of it.
  bool modern = false;
  bool sizeChanged = false;  // a resize the screen has not followed yet
  CellGrid frame, modernShadow;

  ~TerminalConsole() override {
    if (term) {
      PasteMode(false);
      curs_set(1);
      attrset(A_NORMAL);
      endwin();
      tcsetattr(kInFd, TCSANOW, &gSavedTermios);
      gSavedValid = 0;
      delscreen(term);
    }
    if (winchInstalled) sigaction(SIGWINCH, &oldWinch, nullptr);
    for (int& fd : gWakeFd) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

  bool Open() {
    if (tcgetattr(kInFd, &gSavedTermios) != 0) return false;
    if (pipe2(gWakeFd, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Installed before curses starts, so curses leaves SIGWINCH to us.
    struct sigaction sa {};
    sa.sa_handler = OnWinch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    winchInstalled = sigaction(SIGWINCH, &sa, &oldWinch) == 0;

    term = newterm(nullptr, stdout, stdin);
    if (!term) return false;
    gSavedValid = 1;
    raw();
    noecho();
    nonl();
    typeahead(-1);  // curses never reads the keyboard: keys are decoded here
    keypad(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);

    // Keys as raw bytes: no signals (Ctrl-C is key 3), no flow control,
    // no CR/LF translation, 8-bit characters.
    struct termios t;
    tcgetattr(kInFd, &t);
    t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | BRKINT | PARMRK | INPCK);
    t.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(kInFd, TCSANOW, &t);
    def_prog_mode();

    const char* cs = nl_langinfo(CODESET);
    utf8 = cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
    dec.utf8 = utf8;
    if (has_colors() && start_color() == OK) {
      // Pair 0 is white on black too, not whatever the terminal's own colours are.
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      if (COLORS >= 16 && COLOR_PAIRS >= 128) palette = 16;
      else if (COLORS >= 8 && COLOR_PAIRS >= 64) palette = 8;
      for (short bg = 0; palette && bg < 8; ++bg)
        for (short fg = 0; fg < palette; ++fg)
          if (short p = PairFor(fg, bg, palette)) init_pair(p, fg, bg);
    }
    curs_set(0);
    TakeSize();
    return true;
  }

  void PasteMode(bool on) {
    if (on == pasteModeOn) return;
    WriteRaw(on ? kPasteModeOn : kPasteModeOff);
    pasteModeOn = on;
  }

  void TakeSize() {
    tooSmall = LINES < kScreenRows || COLS < kScreenCols;
    rowOff = tooSmall ? 0 : (LINES - kScreenRows) / 2;
    colOff = tooSmall ? 0 : (COLS - kScreenCols) / 2;
  }

  void DrawCell(int r, int c, Cell cell) {
    const TermColor t = MapAttr(cell.attr, palette);
    attr_t a = A_NORMAL;
    if (t.bold) a |= A_BOLD;
    if (t.blink) a |= A_BLINK;
    if (t.reverse) a |= A_REVERSE;
    const short pair = palette ? PairFor(t.fg, t.bg, palette) : 0;
    if (utf8) {
      wchar_t wc[2] = {static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(cell.ch))), 0};
      cchar_t cc;
      setcchar(&cc, wc, a, pair, nullptr);
      mvadd_wch(rowOff + r - 1, colOff + c - 1, &cc);
    } else {
      const uint8_t b = static_cast<uint8_t>(cell.ch);
      char key = Cp437AcsKey(b);
      chtype ch = key ? NCURSES_ACS(key) : static_cast<unsigned char>(Cp437Ascii(b));
      mvaddch(rowOff + r - 1, colOff + c - 1, ch | a | COLOR_PAIR(pair));
    }
  }

  // One cell of the modern frame at a terminal position (0-based): its
  // character as it is, or on a terminal without UTF-8 the code page 437
  // stand-in (a "?" for anything else, two for a double-width one).
  void DrawModernCell(int y, int x, const Cell& cell) {
    const TermColor t = MapAttr(cell.attr, palette);
    attr_t a = A_NORMAL;
    if (t.bold) a |= A_BOLD;
    if (t.blink) a |= A_BLINK;
    if (t.reverse) a |= A_REVERSE;
    const short pair = palette ? PairFor(t.fg, t.bg, palette) : 0;
    if (utf8) {
      wchar_t wc[2] = {static_cast<wchar_t>(cell.ch), 0};
      cchar_t cc;
      setcchar(&cc, wc, a, pair, nullptr);
      mvadd_wch(y, x, &cc);
      return;
    }
    const int b = UnicodeToCp437(cell.ch);
    char key = b >= 0 ? Cp437AcsKey(static_cast<uint8_t>(b)) : 0;
    chtype ch = key ? NCURSES_ACS(key) : static_cast<unsigned char>(b >= 0 ? Cp437Ascii(static_cast<uint8_t>(b)) : '?');
    mvaddch(y, x, ch | a | COLOR_PAIR(pair));
    if (cell.width == 2) mvaddch(y, x + 1, '?' | a | COLOR_PAIR(pair));
  }

  // The modern screen's frame to the terminal: only the cells that differ
  // from what it shows (both halves of a wide character when one changed).
  void PresentModern(const Screen& s) {
    ComposeFrame(s, frame);
    const bool whole = modernShadow.cols != frame.cols || modernShadow.rows != frame.rows;
    if (whole) {
      modernShadow = frame;
      erase();
    }
    const int rows = std::min(frame.rows, LINES), cols = std::min(frame.cols, COLS);
    for (int r = 1; r <= rows; ++r) {
      const Cell* now = frame.Row(r);
      Cell* shown = modernShadow.Row(r);
      for (int c = 0; c < cols; ++c) {
        const bool changed = whole || !(now[c] == shown[c]) ||
                             (now[c].width == 2 && c + 1 < frame.cols && !(now[c + 1] == shown[c + 1]));
        shown[c] = now[c];
        if (!changed || now[c].width == 0) continue;
        if (now[c].width == 2 && c + 1 >= cols) continue;  // no room for its right half
        DrawModernCell(r - 1, c, now[c]);
      }
    }
    int row, col;
    if (s.cellCursorRow > 0) {
      row = s.cellCursorRow;
      col = s.cellCursorCol;
    } else {
      row = PlacedRow(s, s.curRow);
      col = PlacedCol(s, s.curRow, s.curCol);
    }
    row = std::clamp(row, 1, std::max(1, LINES));
    col = std::clamp(col, 1, std::max(1, COLS));
    move(row - 1, col - 1);
    if (s.cursorVisible != shownCursor) curs_set(s.cursorVisible ? 1 : 0);
    shownCursor = s.cursorVisible;
    if (whole) clearok(curscr, TRUE);
    refresh();
  }

  void PlaceCursor(bool visible, int row, int col) {
    if (row < 1) row = 1;
    if (row > kScreenRows) row = kScreenRows;
    if (col < 1) col = 1;
    if (col > kScreenCols) col = kScreenCols;
    move(rowOff + row - 1, colOff + col - 1);
    if (visible != shownCursor) curs_set(visible ? 1 : 0);
    shownCursor = visible;
    shownRow = row;
    shownCol = col;
  }

  // Draws every cell again from what was last shown (after a resize); the
  // rest of a larger terminal is cleared.
  void RepaintAll() {
    if (!haveShadow) return;
    erase();
    for (int r = 1; r <= kScreenRows; ++r)
      for (int c = 1; c <= kScreenCols; ++c) DrawCell(r, c, shadow[r - 1][c - 1]);
    const bool vis = shownCursor;
    shownCursor = !vis;  // force curs_set
    PlaceCursor(vis, shownRow, shownCol);
    clearok(curscr, TRUE);
    refresh();
  }

  void ShowNotice() {
    erase();
    attrset(A_NORMAL);
    mvaddnstr(0, 0, kTooSmallNotice, COLS);
    curs_set(0);
    shownCursor = false;
    clearok(curscr, TRUE);
    refresh();
  }

  // Takes up a size change: curses learns the new size; a screen that is
  // large enough is drawn again whole, one too small gets the notice.
  void CheckResize() {
    if (!gResized) return;
    gResized = 0;
    DrainWakePipe();
    struct winsize ws;
    if (ioctl(kOutFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resize_term(ws.ws_row, ws.ws_col);
    TakeSize();
    if (modern) {
      // Drawn whole at the new size once the screen has followed it.
      sizeChanged = true;
      modernShadow = CellGrid{};
      if (tooSmall) ShowNotice();
      return;
    }
    if (tooSmall) ShowNotice();
    else RepaintAll();
  }

  // The terminal has hung up: the run ends as a hang-up ends it. A SIGHUP
  // handler that returns has taken note, and the key wait ends the run.
  void HungUp() {
    raise(SIGHUP);
    struct sigaction sa {};
    if (sigaction(SIGHUP, nullptr, &sa) == 0 && sa.sa_handler != SIG_IGN && sa.sa_handler != SIG_DFL) {
      interrupted = true;
      return;
    }
    // SIGHUP ignored: no key can ever come, so end here rather than wait forever.
    TerminalEmergencyRestore();
    _exit(128 + SIGHUP);
  }

  // Reads what the keyboard has sent; with timeoutMs < 0 waits for it (or a
  // resize). Returns false when nothing came in time. Codes go to q, with
  // their paste flags to marks.
  bool ReadInput(int timeoutMs, std::deque<uint8_t>* q, std::deque<bool>* marks = nullptr) {
    struct pollfd fds[2] = {{kInFd, POLLIN, 0}, {gWakeFd[0], POLLIN, 0}};
    int n = poll(fds, 2, timeoutMs);
    // A signal other than a resize sends the key wait back to its caller.
    if (n < 0 && errno == EINTR && !gResized) interrupted = true;
    if (n <= 0) return false;
    if (fds[1].revents) DrainWakePipe();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return false;
    char buf[256];
    ssize_t got;
    do got = read(kInFd, buf, sizeof buf); while (got < 0 && errno == EINTR);
    if (got <= 0) {
      if (got < 0 && errno == EAGAIN) return false;
      HungUp();
      return false;
    }
    if (q) DecodeKeys(dec, std::string_view(buf, static_cast<size_t>(got)), *q, marks);
    return true;
  }

  // While the terminal is too small: the notice stays up, keys typed blind
  // are dropped, and the wait ends with the next size that fits.
  void WaitUntilLargeEnough() {
    ShowNotice();
    while (tooSmall && !interrupted) {  // a signal: back to the key wait
      std::deque<uint8_t> blind;  // decoded, so that a paste's end is still seen
      ReadInput(-1, &blind);
      if (!dec.inPaste) dec.pending.clear();
      CheckResize();
    }
    if (!tooSmall && !modern) RepaintAll();
  }

  void Present(const Screen& s) override {
    CheckResize();
    if (tooSmall) WaitUntilLargeEnough();
    if (tooSmall) return;  // left the wait for a signal: the notice stays
    if (modern) {
      PresentModern(s);
      PasteMode(true);
      return;
    }
    for (int r = 1; r <= kScreenRows; ++r)
      for (int c = 1; c <= kScreenCols; ++c) {
        const Cell& cell = CellAt(s, r, c);
        Cell& old = shadow[r - 1][c - 1];
        if (haveShadow && old == cell) continue;
        DrawCell(r, c, cell);
        old = cell;
      }
    haveShadow = true;
    PlaceCursor(s.cursorVisible, s.curRow, s.curCol);
    refresh();
    PasteMode(true);  // after the first screen: curses has taken the terminal
  }

  void Poll(std::deque<uint8_t>& q, bool wait) override {
    std::deque<bool> marks(q.size(), false);
    PollMarked(q, marks, wait);
  }

  void PollMarked(std::deque<uint8_t>& q, std::deque<bool>& marks, bool wait) override {
    const size_t before = q.size();
    marks.resize(q.size(), false);
    for (;;) {
      CheckResize();
      if (tooSmall) WaitUntilLargeEnough();
      // The screen follows a new size before any more waiting.
      if (modern && sizeChanged) {
        sizeChanged = false;
        break;
      }
      bool got = ReadInput(0, &q, &marks);
      if (!got && DecoderPending(dec)) {
        if (!ReadInput(kEscapeDelayMs, &q, &marks)) {
          DecodeTimeout(dec, q);
          marks.resize(q.size(), false);
        }
        continue;
      }
      if (got) continue;  // more may be waiting
      // A signal returns to the key wait, which ends the run if it must.
      if (!wait || q.size() > before || interrupted) break;
      if (dec.inPaste) {
        if (!ReadInput(kPasteEndDelayMs, &q, &marks) && !interrupted) DecodePasteTimeout(dec);
      } else {
        ReadInput(-1, &q, &marks);
      }
      if (interrupted) break;
    }
    interrupted = false;
  }

  void Bell() override { beep(); }

  void Modern(bool on) override {
    modern = on;
    dec.chars = on;
    modernShadow = CellGrid{};
  }

  void Size(int& cols, int& rows) const override {
    cols = COLS;
    rows = LINES;
  }

  void Suspend() override {
    PasteMode(false);
    curs_set(1);
    attrset(A_NORMAL);
    endwin();
    tcsetattr(kInFd, TCSANOW, &gSavedTermios);
    std::fflush(stdout);
  }

  void Resume(const Screen& s) override {
    reset_prog_mode();
    dec.pending.clear();
    dec.inPaste = false;
    gResized = 1;  // the child may have seen a size change we missed
    haveShadow = false;
    modernShadow = CellGrid{};
    shownCursor = !s.cursorVisible;
    clearok(curscr, TRUE);
    Present(s);
  }
};

}  // namespace

void TerminalEmergencyRestore() {
  if (!gSavedValid) return;
  // Normal colours, cursor visible, pasting as before, back to the main screen.
  static const char kReset[] = "\x1b[0m\x1b[?25h\x1b[?2004l\x1b[?1049l";
  ssize_t r = write(kOutFd, kReset, sizeof kReset - 1);
  (void)r;
  tcsetattr(kInFd, TCSANOW, &gSavedTermios);
}

namespace {

enum class TermFit { Missing, Unusable, Usable };

// What the terminfo database says of a terminal type: no entry, or one that
// cannot draw the screen (no cursor addressing or clearing: a generic or a
// paper terminal), or one that can.
TermFit FitOf(const char* type) {
  int err = 0;
  if (setupterm(type, kOutFd, &err) != OK) return TermFit::Missing;
  auto has = [](const char* cap) {
    const char* s = tigetstr(cap);
    return s && s != reinterpret_cast<char*>(-1);
  };
  const bool ok = has("cup") && has("clear") && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  del_curterm(cur_term);
  return ok ? TermFit::Usable : TermFit::Unusable;
}

// What is wrong with TERM, naming a value that works on this machine;
// empty when TERM will do.
std::string TermProblem() {
  const char* type = std::getenv("TERM");
  std::string what;
  if (!type || !*type) {
    what = "TERM is not set";
  } else {
    const TermFit fit = FitOf(type);
    if (fit == TermFit::Usable) return {};
    what = std::string("the terminal type '") + type + "' " +
           (fit == TermFit::Missing ? "has no terminfo entry here" : "cannot show a full screen");
  }
  for (const char* use : {"xterm-256color", "xterm", "linux", "vt100"})
    if (FitOf(use) == TermFit::Usable)
      return what + "; try: TERM=" + use + " kivol";
  return what + "; no terminal type works here (install ncurses-base)";
}

}  // namespace

std::unique_ptr<ConsoleBackend> OpenTerminal(std::string* why) {
  if (!isatty(kInFd) || !isatty(kOutFd)) {
    if (why) *why = "needs a terminal";
    return nullptr;
  }
  std::setlocale(LC_ALL, "");
  if (std::string problem = TermProblem(); !problem.empty()) {
    if (why) *why = problem;
    return nullptr;
  }
  auto t = std::make_unique<TerminalConsole>();
  if (!t->Open()) {
    if (why) *why = "needs a terminal";
    return nullptr;
  }
  return t;
}
