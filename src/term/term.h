// The terminal room: the 80x25 cell screen that is the system's video memory,
// the keyboard that delivers PC key codes, and the backends behind them (the
// real terminal through ncursesw, a headless script for tests); cells of any
// character and width (cells.h) and the modern screen made of them in the
// terminal's whole size (layers.h). It knows nothing of catalogs, drives or
// screens of the system; it uses only the code page 437 tables (cp437/).
#pragma once
#include <chrono>
#include <functional>
#include <vector>

#include "term/console.h"
#include "term/keyboard.h"
#include "term/screen.h"

// The screen and keyboard of one run and the backend they go through.
struct Console {
  Screen scr;
  Keyboard kbd;
  HeadlessConsole headless;          // the default backend: scripted keys
  ConsoleBackend* con = &headless;   // where keys come from and cells go
  std::chrono::steady_clock::time_point lastPresent{};
  // The views drawn in the terminal's cells on the modern screen, bottom
  // first: each draws again when the terminal's size changes (layers.h).
  std::vector<std::function<void()>> redraws;

  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
};
