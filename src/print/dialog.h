// The Print box and the paged listing.
#pragma once
#include "browse/entrylist.h"
struct Kivol;
void PrintDialog(Kivol& k, const EntryList& list, int x, int y);
void PrintListing(Kivol& k, const EntryList& list);
