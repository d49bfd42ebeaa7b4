#pragma once
#include "browse/list_box.h"
struct Kivol;
// The main menu's View command: the all-files list as the first level.
void ViewCatalog(Kivol& k);
// One level on list with its box at column a, row b; nested levels recurse.
void ViewLevel(Kivol& k, EntryList& list, int a, int b);
