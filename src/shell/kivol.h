// The whole state of one run of the system. A test makes a fresh one.
#pragma once
#include <chrono>

#include "browse/state.h"
#include "catalog/tree.h"
#include "diskread/state.h"
#include "errors/state.h"
#include "platform/console.h"
#include "platform/dos_state.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "print/state.h"
#include "settings/defaults.h"
#include "shell/state.h"
#include "ui/ui_state.h"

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

  Kivol() = default;
  ~Kivol();
  Kivol(const Kivol&) = delete;
  Kivol& operator=(const Kivol&) = delete;

  // Test helper: appends keys to the headless script.
  void Script(const Keys& keys) {
    for (uint8_t c : keys.codes) headless.script.push_back(c);
  }
};
