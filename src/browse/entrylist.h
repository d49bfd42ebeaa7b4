// Lists of catalog entries in display order, and the list box that shows them.
#pragma once
#include <cstdint>
#include <vector>

#include "catalog/tree.h"

struct Kivol;

// A counted array of entry references, positions 1..N. It owns nothing but
// its array; it charges 2 + 4*N bytes to the heap budget while it lives.
struct EntryList {
  std::vector<CatEntryPtr> entries;  // entries[i-1] is position i
  int64_t charged = 0;
  int Count() const { return static_cast<int>(entries.size()); }
  CatEntryPtr At(int pos) const { return entries[static_cast<size_t>(pos - 1)]; }
};

int CountChildren(CatEntryPtr entry);
int CountAllFiles(Kivol& k);
// Build a new list (charging the budget); FreeEntryList gives it back.
EntryList BuildChildList(Kivol& k, CatEntryPtr entry);
EntryList BuildAllFilesList(Kivol& k);
void FreeEntryList(Kivol& k, EntryList& list);

enum class InitialMove { None, Up, Down };
void DrawEntryLine(Kivol& k, const EntryList& list, int a, int b, int i);
void DrawEntryPage(Kivol& k, const EntryList& list, int a, int b, int f);
void PlaceCursor(Kivol& k, int a, int b, const EntryList& list, int& p);
// Returns the command key: upper-cased ordinary keys, scan code + 128 for
// extended keys that are not movements.
uint8_t SelectEntry(Kivol& k, const EntryList& list, int a, int b, InitialMove move, int& p);
