// The real terminal behind the cell screen (ncursesw).
#pragma once
#include <memory>
#include "platform/console.h"
// Opens the terminal in raw mode; nullptr when standard input/output is no terminal.
std::unique_ptr<ConsoleBackend> OpenTerminal();
