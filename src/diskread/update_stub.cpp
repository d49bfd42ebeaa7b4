// Placeholder until disk reading lands.
#include "diskread/update.h"
void UpdateScreen(Kivol&) {}
