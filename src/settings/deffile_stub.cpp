// Placeholder until the defaults file lands.
#include "settings/deffile.h"
void ReadDefaults(Kivol&, std::string_view) {}
void WriteDefaults(Kivol&, std::string_view) {}
