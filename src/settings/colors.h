// The colours dialog and the colour sample box.
#pragma once
struct Kivol;
void ColorSample(Kivol& k, int x, int y);
void ColorsDialog(Kivol& k);
