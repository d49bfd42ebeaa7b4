// Erase-entry, the removal of erased entries, and Delete-volumes.
#pragma once
#include "browse/list_box.h"
struct Kivol;
void EraseEntry(Kivol& k, CatEntryPtr entry);
void RemoveMarkedEntries(Kivol& k, EntryList& allFiles);
void DeleteVolumes(Kivol& k);
