// The list box of a View level: twelve rows of a list of entries, the
// highlight, and the keys that move it.
#pragma once
#include <cstdint>
#include <vector>

#include "catalog/entry_list.h"

struct Kivol;

enum class InitialMove { None, Up, Down };
void DrawEntryLine(Kivol& k, const EntryList& list, int a, int b, int i);
void DrawEntryPage(Kivol& k, const EntryList& list, int a, int b, int f);
void PlaceCursor(Kivol& k, int a, int b, const EntryList& list, int& p);
// Returns the command key: upper-cased ordinary keys, scan code + 128 for
// extended keys that are not movements.
uint8_t SelectEntry(Kivol& k, const EntryList& list, int a, int b, InitialMove move, int& p);
