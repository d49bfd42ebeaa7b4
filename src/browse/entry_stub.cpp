// Placeholder until the View screen lands.
#include "browse/entrylist.h"
#include "browse/view.h"
#include "shell/kivol.h"
// The bodies here do nothing: counts are 0, built lists are empty and charge no heap, and
// SelectEntry answers 27 at once, so a caller looping until ESC leaves after one pass.
void ViewCatalog(Kivol&) {}
int CountChildren(CatEntryPtr) { return 0; }
int CountAllFiles(Kivol&) { return 0; }
EntryList BuildChildList(Kivol&, CatEntryPtr) { return {}; }
EntryList BuildAllFilesList(Kivol&) { return {}; }
void FreeEntryList(Kivol&, EntryList& l) { l.entries.clear(); }
void DrawEntryLine(Kivol&, const EntryList&, int, int, int) {}
void DrawEntryPage(Kivol&, const EntryList&, int, int, int) {}
void PlaceCursor(Kivol&, int, int, const EntryList&, int&) {}
uint8_t SelectEntry(Kivol&, const EntryList&, int, int, InitialMove, int&) { return 27; }
