// The print room: the Print box, the paged listing of a list of entries, and
// where it goes (the spooler, a device, a list file; printer.h). The
// commands' list uses the same listing. It uses the screen primitives and
// the catalog model.
#pragma once
#include <string>
#include <string_view>

#include "catalog/entry_list.h"

struct Kivol;
struct ListingOutput;

void PrintDialog(Kivol& k, const EntryList& list, int x, int y);
void ChooseListFile(Kivol& k, int x, int y);
// The list file proposed for a catalog file: its name without the directory
// part, with ".LST" for its extension.
std::string DefaultListFileName(std::string_view catalogFileName);

void PrintListing(Kivol& k, const EntryList& list);
// The listing's pages for list on out, opened by the caller; ends early on
// ESC or when out stops.
void WriteListing(Kivol& k, const EntryList& list, ListingOutput& out);
void PrintPageHeader(Kivol& k, ListingOutput& out, int page, CatEntryPtr first);
void ClampPrintWidth(Kivol& k, int field);
// The length of every body, title and dash line from the settings as they stand.
int PrintLineLength(const Kivol& k);
