// The Read and Write boxes and the save question.
#pragma once
struct Kivol;
// Frees the catalog in memory and begins an empty one named as the defaults
// name it, "...one moment please..." on the status rows meanwhile.
void NewCatalog(Kivol& k);
bool SaveChangesQuestion(Kivol& k, int x, int y);
void WriteCatalogDialog(Kivol& k, int x, int y);
void ReadCatalogDialog(Kivol& k, int x, int y);
