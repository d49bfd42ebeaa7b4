// The run room: the whole state of one run of the system, Kivol, and the
// state each screen room keeps for the run (*_state.h), so that the rooms
// above (the screens, the volume reading, the commands) share one struct
// and a test makes a fresh one. Only those rooms hold it; the rooms below
// take the parts they need.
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
  // Test helper: appends text the terminal marks as pasted.
  void ScriptPaste(const std::string& text) {
    HeadlessConsole& h = term.headless;
    h.scriptPasted.resize(h.script.size(), false);
    for (unsigned char c : text) {
      h.script.push_back(c);
      h.scriptPasted.push_back(true);
    }
  }
};
