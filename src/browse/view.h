// The browse room: the View command and its levels (the list box, Find,
// Sort, Erase and Delete-volumes, the info box and comments, the shell
// escape). It uses the screen primitives, the catalog model, the catalog
// dialogs and Print.
#pragma once
#include "browse/list_box.h"
struct Kivol;
// The main menu's View command: the all-files list as the first level.
void ViewCatalog(Kivol& k);
// One level on list with its box at column a, row b; nested levels recurse.
void ViewLevel(Kivol& k, EntryList& list, int a, int b);
