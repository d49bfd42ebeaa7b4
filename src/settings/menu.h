// The settings room: the Set-defaults menu and its screens (colours, masks,
// print settings, the switches) and the defaults file that keeps them. It
// uses the screen primitives and the run state.
#pragma once
struct Kivol;
void SetDefaultsMenu(Kivol& k);
