/*
 * Declares the Set-defaults menu, which works on the settings in Kivol.
 */
#pragma once
struct Kivol;
void SetDefaultsMenu(Kivol& k);
