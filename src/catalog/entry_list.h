// Lists of catalog entries in display order: a View level's entries, the
// files of the whole catalog, what Print and the commands list.
#pragma once
#include <cstdint>
#include <vector>

#include "catalog/tree.h"

struct Heap;

// A counted array of entry references, positions 1..N. It owns nothing but
// its array; it charges 2 + 4*N bytes to the heap budget while it lives.
struct EntryList {
  std::vector<CatEntryPtr> entries;  // entries[i-1] is position i
  int64_t charged = 0;
  int Count() const { return static_cast<int>(entries.size()); }
  CatEntryPtr At(int pos) const { return entries[static_cast<size_t>(pos - 1)]; }
};

int CountChildren(CatEntryPtr entry);
int CountAllFiles(const CatalogState& cat);
// Build a new list (charging the budget); FreeEntryList gives it back.
EntryList BuildChildList(Heap& heap, CatEntryPtr entry);
EntryList BuildAllFilesList(const CatalogState& cat, Heap& heap);
void FreeEntryList(Heap& heap, EntryList& list);

