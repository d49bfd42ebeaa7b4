// What a command that reads a whole medium shows while it works, and how it
// is stopped: a progress line on standard error when that is a terminal
// (none otherwise), and ESC (when standard input is a terminal) or Ctrl-C
// asking it to end with what it found so far.
#pragma once
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include <termios.h>

// While it lives, Ctrl-C and ESC ask the command to stop instead of ending
// the program; the terminal and the signal's handling are put back after.
class StopKeys {
 public:
  StopKeys();
  ~StopKeys();
  StopKeys(const StopKeys&) = delete;
  StopKeys& operator=(const StopKeys&) = delete;
  // Whether the user asked to stop (true from then on).
  bool Asked();

 private:
  struct sigaction oldInt_ {};
  struct termios oldTty_ {};
  bool tty_ = false;
  bool asked_ = false;
};

// The line: "files 120/3,400  1.2 GB/40.0 GB  310 MB/s  2:04 left" (what
// is known of it; the time left once a rate is known).
std::string ProgressText(uint64_t files, uint64_t totalFiles, uint64_t bytes, uint64_t totalBytes,
                         double seconds);

struct MediumFault;
// What went wrong reading a file, as the DOS error texts say it.
std::string FaultText(const MediumFault& f);

struct ProgressLine {
  std::FILE* err;
  bool on;  // standard error is a terminal
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), shown{};
  explicit ProgressLine(std::FILE* e);
  ~ProgressLine() { Clear(); }
  // Drawn over the last one, at most ten times a second.
  void Show(uint64_t files, uint64_t totalFiles, uint64_t bytes, uint64_t totalBytes);
  void Clear();
  bool drawn = false;
};
