// The defaults record: every user setting, with its built-in values.
#pragma once
#include <cstdint>
#include <string>

#include "files/filelock.h"

// Colour roles: indices into Colors.
enum ColorRole {
  ScreenBackground = 0, ScreenText = 1, WindowBackground = 2, WindowText = 3,
  SelectBackground = 4, SelectText = 5, MenuBackground = 6, MenuText = 7,
  MenuHighlights = 8
};

extern const char* const ColorNames[9];

struct PrintItem {
  char Selected = ' ';   // '*' when the field is printed
  int16_t StartCol = 0;
  int16_t Width = 0;
};

struct Defaults {
  std::string DefaultCatalog = "CATALOG.CAT";  // up to 80 characters
  int16_t Colors[9] = {0, 15, 1, 10, 7, 4, 3, 10, 14};
  bool TitleScreen = true;     // "Title-screen"
  bool AutoSort = false;       // "auto-Sort"
  bool ArchiveRead = true;     // "Archive-read"
  bool IncludeActive = false;
  bool ExcludeActive = false;
  PrintItem PrintItems[8];     // items 1..7; [0] unused
  std::string IncludeList[10]; // slots 1..9, up to 12 characters each
  std::string ExcludeList[10];
  Defaults();
};

struct SettingsState {
  Defaults def;
  std::string ActiveDefFile = "KIVOL.DEF";  // up to 80 characters
  FileStamp DefStamp;  // the defaults file as it was read (or found missing)
};

// Puts the built-in values of the record in force.
void SetBuiltInDefaults(SettingsState& s);
