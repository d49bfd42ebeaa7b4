// Find and Next-find over a View level's list.
#pragma once
#include "browse/entrylist.h"
struct Kivol;
int FindDialog(Kivol& k, const EntryList& list, int position);
int SearchList(Kivol& k, const EntryList& list, int start, char kind);
