// Ending the run on a run-time error: the error travels to the outermost
// frame, where the exit handler shows its report.
#pragma once
#include <exception>

struct RunTimeError {
  int code;
};

// Ends the run with run-time error code (203 heap overflow, 100-106 I/O, ...).
[[noreturn]] void RunError(int code);

// The run-time error number of a failure that reached the outermost frame
// (rethrows e to look at it): RunTimeError its code, memory exhausted 203,
// a host input/output failure 2-17 or 100-106 by its cause, a range fault
// 201, anything else 255.
int RunErrorNumber(std::exception_ptr e);
