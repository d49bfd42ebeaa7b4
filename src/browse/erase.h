// Erase-entry, the removal of erased entries, and Delete-volumes.
#pragma once
#include "browse/entrylist.h"
struct Kivol;
void EraseEntry(Kivol& k, CatEntryPtr entry);
void RemoveMarkedEntries(Kivol& k, EntryList& allFiles);
void DeleteVolumes(Kivol& k);
