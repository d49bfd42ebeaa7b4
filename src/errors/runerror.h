// Ending the run on a run-time error: the error travels to the outermost
// frame, where the exit handler shows its report.
#pragma once

struct RunTimeError {
  int code;
};

// Ends the run with run-time error code (203 heap overflow, 100-106 I/O, ...).
[[noreturn]] void RunError(int code);
