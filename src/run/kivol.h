// The whole state of one run of the system. A test makes a fresh one.
#pragma once
#include <chrono>

#include "run/browse_state.h"
#include "catalog/tree.h"
#include "run/diskread_state.h"
#include "run/errors_state.h"
#include "term/console.h"
#include "dos/state.h"
#include "dos/heap.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "run/print_state.h"
#include "run/settings_state.h"
#include "run/shell_state.h"
#include "run/ui_state.h"

struct Kivol {
  Screen scr;
  Keyboard kbd;
  Heap heap;
  HeadlessConsole headless;          // the default backend: scripted keys
  ConsoleBackend* con = &headless;   // where keys come from and cells go
  std::chrono::steady_clock::time_point lastPresent{};

  UiState ui;
  CatalogState cat;
  SettingsState set;
  BrowseState view;
  PrintState prn;
  DiskReadState rd;
  DosState dos;
  ErrorState err;
  ShellState sh;

  Kivol();
  ~Kivol();
  Kivol(const Kivol&) = delete;
  Kivol& operator=(const Kivol&) = delete;

  // Test helper: appends keys to the headless script.
  void Script(const Keys& keys) {
    for (uint8_t c : keys.codes) headless.script.push_back(c);
  }
};
