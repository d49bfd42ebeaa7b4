// The mask settings dialog: the Include-list and Exclude-list and their switches.
#pragma once
struct Kivol;
void MaskSettingsDialog(Kivol& k);
