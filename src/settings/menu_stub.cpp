// Placeholder until the Set-defaults menu lands.
#include "settings/menu.h"
void SetDefaultsMenu(Kivol&) {}
