/*
 * Flattens parts of the linked catalog tree into arrays of entry references, in sibling order, and
 * books each array against the heap budget. A builder fills its array first and charges
 * afterwards, because the charge follows from the final count. The amount is kept in the list, so
 * FreeEntryList gives back what was taken.
 */
#include "catalog/entry_list.h"

#include "dos/heap.h"

namespace {

void Charge(Heap& heap, EntryList& list) {
  // Three entries cost 2 + 4 * 3 = 14 bytes, and an empty list still costs 2.
  list.charged = 2 + 4 * static_cast<int64_t>(list.entries.size());
  HeapTake(heap, list.charged);
}

}  // namespace

int CountChildren(CatEntryPtr entry) {
  if (!entry) return 0;
  int n = 0;
  for (CatEntryPtr c = entry->FirstChild; c; c = c->Next) ++n;
  return n;
}

int CountAllFiles(const CatalogState& cat) {
  if (!cat.Root) return 0;
  int n = 0;
  for (CatEntryPtr vol = cat.Root->FirstChild; vol; vol = vol->Next)
    for (CatEntryPtr dir = vol->FirstChild; dir; dir = dir->Next) n += CountChildren(dir);
  return n;
}

EntryList BuildChildList(Heap& heap, CatEntryPtr entry) {
  EntryList list;
  list.entries.reserve(static_cast<size_t>(CountChildren(entry)));
  if (entry)
    for (CatEntryPtr c = entry->FirstChild; c; c = c->Next) list.entries.push_back(c);
  Charge(heap, list);
  return list;
}

// One walk of the tree: the array grows as it goes, which costs less than
// walking a million entries a second time to count them first.
EntryList BuildAllFilesList(const CatalogState& cat, Heap& heap) {
  EntryList list;
  if (cat.Root)
    for (CatEntryPtr vol = cat.Root->FirstChild; vol; vol = vol->Next)
      for (CatEntryPtr dir = vol->FirstChild; dir; dir = dir->Next)
        for (CatEntryPtr f = dir->FirstChild; f; f = f->Next) list.entries.push_back(f);
  Charge(heap, list);
  return list;
}

void FreeEntryList(Heap& heap, EntryList& list) {
  HeapGive(heap, list.charged);
  // With the charge zeroed, freeing the same list again gives back 0 bytes.
  list.charged = 0;
  list.entries.clear();
  list.entries.shrink_to_fit();
}
