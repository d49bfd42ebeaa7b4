// Placeholder until printing lands.
#include "print/dialog.h"
void PrintDialog(Kivol&, const EntryList&, int, int) {}
void PrintListing(Kivol&, const EntryList&) {}
