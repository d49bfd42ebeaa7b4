// The browse room: the View command and its levels (the list box, Find,
// Sort, Erase and Delete-volumes, the info box and comments, the shell
// escape), on the classic screen and on the modern one (modern_view.h). It
// uses the screen primitives, the catalog model and its levels' model, the
// catalog dialogs and Print.
#pragma once
#include <string>

#include "browse/list_box.h"
struct Kivol;
// The View's two menu lines.
extern const std::string kViewMenuLine1, kViewMenuLine2;
// The main menu's View command: the all-files list as the first level.
void ViewCatalog(Kivol& k);
// One level on list with its box at column a, row b; nested levels recurse.
void ViewLevel(Kivol& k, EntryList& list, int a, int b);

// What Display-dir opens for an entry: nothing (not a directory, volume or
// archive), no node in the catalog ("I DON'T SEE ANY FILES HERE"), or the
// directory node, into node.
enum class Opens { Nothing, Missing, Node };
Opens NodeToOpen(Kivol& k, CatEntryPtr entry, CatEntryPtr& node);
