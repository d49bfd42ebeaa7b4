// The shell room: the program itself: start-up (the command line and
// kivol.conf applied, the terminal opened), the title screen, the main menu
// and the way out. It uses every room.
#pragma once
#include "commands/cmdline.h"
struct Kivol;

void StartUp(Kivol& k);
void ShowTitleScreen(Kivol& k);
void MainMenu(Kivol& k);       // until the user leaves
bool ExitQuestion(Kivol& k);
void WayOut(Kivol& k);
int KivolMain(int argc, char** argv);
