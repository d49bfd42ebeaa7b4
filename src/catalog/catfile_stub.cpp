// Placeholder until the catalog file lands.
#include "catalog/catfile.h"
bool WriteCatalogFile(Kivol&, const std::string&) { return false; }
