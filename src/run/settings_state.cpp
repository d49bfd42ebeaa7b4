/*
 * Supplies the labels of the nine colour roles, in the order of ColorRole, and the built-in values
 * of the settings record.
 */
#include "run/settings_state.h"

const char* const ColorNames[9] = {
    "Screen background", "Screen text",       "Window background",
    "Window text",       "Select background", "Select text",
    "Menu background",   "Menu text",         "Menu highlights"};

Defaults::Defaults() {
  PrintItems[1] = {'*', 5, 14};
  PrintItems[2] = {'*', 20, 9};
  PrintItems[3] = {'*', 30, 9};
  PrintItems[4] = {'*', 40, 40};
  PrintItems[5] = {' ', 0, 14};
  PrintItems[6] = {' ', 0, 65};
  PrintItems[7] = {'*', 0, 60};
  const char* inc[5] = {"*.COM", "*.EXE", "*.TXT", "*.DOC", "*.ARC"};
  // Slots count from 1 and inc from 0, so slot 5 takes inc[4]; Include slots 6 to 9 and Exclude
  // slots 1 to 9 start as 12 blanks.
  for (int i = 1; i <= 9; ++i) {
    IncludeList[i] = i <= 5 ? inc[i - 1] : std::string(12, ' ');
    ExcludeList[i] = std::string(12, ' ');
  }
}

void SetBuiltInDefaults(SettingsState& s) {
  // The stamp of the defaults file last read is left as it is.
  s.def = Defaults();
  s.ActiveDefFile = "KIVOL.DEF";
}
