// Placeholder until the catalog dialogs land: nothing is read or written.
#include "catalog/dialogs.h"
bool SaveChangesQuestion(Kivol&, int, int) { return true; }
void WriteCatalogDialog(Kivol&, int, int) {}
void ReadCatalogDialog(Kivol&, int, int) {}
