// The real terminal behind the cell screen (ncursesw).
#pragma once
#include <memory>
#include <string>
#include "term/console.h"

// Opens the terminal in raw mode; nullptr when standard input/output is no
// terminal or TERM names no terminal the screen can be drawn on, with the
// reason in why (for the user: what is wrong and a TERM that works here).
// The backend's destructor gives the terminal back as it found it.
std::unique_ptr<ConsoleBackend> OpenTerminal(std::string* why = nullptr);

// Gives the terminal back usable (normal colours, cursor visible, the main
// screen, the line mode it had before the run) while a terminal is open.
// Async-signal-safe: for signal handlers that end the run.
void TerminalEmergencyRestore();

// The one-line notice shown while the terminal is smaller than 80 x 25.
extern const char* const kTooSmallNotice;
