// Start-up, title screen, main menu and the way out.
#pragma once
#include "commands/cmdline.h"
struct Kivol;

void StartUp(Kivol& k);
void ShowTitleScreen(Kivol& k);
void MainMenu(Kivol& k);       // until the user leaves
bool ExitQuestion(Kivol& k);
void WayOut(Kivol& k);
int KivolMain(int argc, char** argv);
