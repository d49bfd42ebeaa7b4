// Placeholder until search, sort and erase land.
#include "browse/erase.h"
#include "browse/search.h"
#include "browse/sort.h"
// These bodies change nothing: FindDialog and SearchList hand back the position they were given,
// so a caller's cursor stays put, and ComesAfter never orders one entry behind another.
int FindDialog(Kivol&, const EntryList&, int position) { return position; }
int SearchList(Kivol&, const EntryList&, int start, char) { return start; }
void SortDialog(Kivol&, EntryList&) {}
void SortList(Kivol&, EntryList&, char, char) {}
bool ComesAfter(Kivol&, CatEntryPtr, char, CatEntryPtr, char) { return false; }
void EraseEntry(Kivol&, CatEntryPtr) {}
void RemoveMarkedEntries(Kivol&, EntryList&) {}
void DeleteVolumes(Kivol&) {}
