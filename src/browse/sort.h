// Sorting a View level's list.
#pragma once
#include "browse/list_box.h"
struct Kivol;
void SortDialog(Kivol& k, EntryList& list);
void SortList(Kivol& k, EntryList& list, char field, char order);
bool ComesAfter(Kivol& k, CatEntryPtr x, char order, CatEntryPtr y, char field);
