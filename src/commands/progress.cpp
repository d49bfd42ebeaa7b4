/*
 * Shows how far a long read has come and notes when the user wants it stopped. StopKeys turns
 * Ctrl-C and ESC into a flag that the working loop polls through Asked, while ProgressLine redraws
 * one terminal line from ProgressText. Both leave the terminal as they found it when destroyed.
 */
#include "commands/progress.h"

#include <poll.h>
#include <unistd.h>

#include "errors/handlers.h"
#include "media/medium.h"

namespace {

// A signal handler may do very little, so it only sets this flag and Asked picks it up later.
volatile std::sig_atomic_t gStopAsked = 0;

void OnInterrupt(int) { gStopAsked = 1; }

std::string Grouped(uint64_t n) {
  std::string d = std::to_string(n), r;
  for (size_t i = 0; i < d.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 3400 has three left at i = 1,
    // giving 3,400.
    if (i && (d.size() - i) % 3 == 0) r += ',';
    r += d[i];
  }
  return r;
}

// Steps of 1000, not 1024: 1234567 becomes 1.2 MB. Plain bytes get no decimals, and TB is the last
// unit however large the number.
std::string Bytes(double b) {
  const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  int u = 0;
  while (b >= 1000 && u < 4) {
    b /= 1000;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, u ? "%.1f %s" : "%.0f %s", b, units[u]);
  return buf;
}

}  // namespace

StopKeys::StopKeys() {
  gStopAsked = 0;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &oldInt_);
  // ESC is seen as it is typed: the line discipline neither waits for a
  // line end nor echoes.
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &oldTty_) == 0) {
    // Changed on a copy, as oldTty_ is what the destructor puts back.
    struct termios raw = oldTty_;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    // With both zero, a read returns at once even when no key is waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tty_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
}

StopKeys::~StopKeys() {
  if (tty_) tcsetattr(STDIN_FILENO, TCSANOW, &oldTty_);
  sigaction(SIGINT, &oldInt_, nullptr);
}

bool StopKeys::Asked() {
  if (asked_) return true;
  if (gStopAsked) asked_ = true;
  // Takes the waiting keys without blocking; those before an ESC are dropped.
  while (tty_ && !asked_) {
    struct pollfd p {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    char c;
    if (read(STDIN_FILENO, &c, 1) != 1) break;
    if (c == 27) asked_ = true;
  }
  return asked_;
}

std::string ProgressText(uint64_t files, uint64_t totalFiles, uint64_t bytes, uint64_t totalBytes, double seconds) {
  std::string r = "files " + Grouped(files);
  if (totalFiles) r += "/" + Grouped(totalFiles);
  if (bytes == 0 && totalBytes == 0) return r;  // a walk: files alone
  r += "  " + Bytes(double(bytes));
  if (totalBytes) r += "/" + Bytes(double(totalBytes));
  // No rate in the first second. With 1 GB of 4 GB read in 10 seconds the rate is 100 MB/s and the
  // rest shows as 0:30 left.
  if (seconds >= 1 && bytes > 0) {
    const double rate = double(bytes) / seconds;
    r += "  " + Bytes(rate) + "/s";
    if (totalBytes > bytes) {
      const uint64_t left = uint64_t(double(totalBytes - bytes) / rate + 0.5);
      char buf[32];
      std::snprintf(buf, sizeof buf, "  %llu:%02llu left", static_cast<unsigned long long>(left / 60),
                    static_cast<unsigned long long>(left % 60));
      r += buf;
    }
  }
  return r;
}

std::string FaultText(const MediumFault& f) {
  // Without a dosErr the code picks the text, moved up by 19: code 2 gives text 21.
  std::string t = DosErrorText(f.dosErr ? f.dosErr : f.code + 19);
  const size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

ProgressLine::ProgressLine(std::FILE* e) : err(e), on(isatty(fileno(e))) {}

void ProgressLine::Show(uint64_t files, uint64_t totalFiles, uint64_t bytes, uint64_t totalBytes) {
  if (!on) return;
  const auto now = std::chrono::steady_clock::now();
  // drawn is false at first and after Clear, so those calls draw without waiting.
  if (drawn && now - shown < std::chrono::milliseconds(100)) return;
  shown = now;
  const double s = std::chrono::duration<double>(now - start).count();
  // Erasing to the line's end removes the tail of a longer earlier text.
  std::fprintf(err, "\r%s\x1b[K", ProgressText(files, totalFiles, bytes, totalBytes, s).c_str());
  std::fflush(err);
  drawn = true;
}

void ProgressLine::Clear() {
  if (!on || !drawn) return;
  std::fputs("\r\x1b[K", err);
  std::fflush(err);
  drawn = false;
}
