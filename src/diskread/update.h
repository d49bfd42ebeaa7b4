#pragma once
struct Kivol;
void UpdateScreen(Kivol& k);
