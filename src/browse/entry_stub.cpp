// Placeholder until browsing lands.
#include "browse/erase.h"
#include "browse/view.h"
void ViewCatalog(Kivol&) {}
void DeleteVolumes(Kivol&) {}
