// The real terminal behind the cell screen (ncursesw).
#pragma once
#include <memory>
#include "platform/console.h"

// Opens the terminal in raw mode; nullptr when standard input/output is no
// terminal (or the terminal type is unknown). The backend's destructor gives
// the terminal back as it found it.
std::unique_ptr<ConsoleBackend> OpenTerminal();

// Gives the terminal back usable (normal colours, cursor visible, the main
// screen, the line mode it had before the run) while a terminal is open.
// Async-signal-safe: for signal handlers that end the run.
void TerminalEmergencyRestore();

// The one-line notice shown while the terminal is smaller than 80 x 25.
extern const char* const kTooSmallNotice;
