// The catalog-dialogs room: the main menu's Read and Write boxes, the save
// question, and the questions about a catalog file that changed on disk,
// did not read cleanly or has a newer recovery file. It uses the catalog
// store and the screen primitives.
#pragma once
struct Kivol;
// Frees the catalog in memory and begins an empty one named as the defaults
// name it, "...one moment please..." on the status rows meanwhile.
void NewCatalog(Kivol& k);
bool SaveChangesQuestion(Kivol& k, int x, int y);
void WriteCatalogDialog(Kivol& k, int x, int y);
void ReadCatalogDialog(Kivol& k, int x, int y);
