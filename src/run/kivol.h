// The whole state of one run of the system. A test makes a fresh one.
#pragma once
#include "run/browse_state.h"
#include "catalog/tree.h"
#include "run/diskread_state.h"
#include "run/errors_state.h"
#include "dos/state.h"
#include "dos/heap.h"
#include "term/term.h"
#include "run/print_state.h"
#include "run/settings_state.h"
#include "run/shell_state.h"
#include "run/ui_state.h"

struct Kivol {
  Console term;  // the screen, the keyboard and the terminal behind them
  Heap heap;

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
    for (uint8_t c : keys.codes) term.headless.script.push_back(c);
  }
};
