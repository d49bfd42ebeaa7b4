// Start-up, title screen, main menu and the way out.
#pragma once
#include "shell/cmdline.h"
struct Kivol;

void StartUp(Kivol& k);
void ShowTitleScreen(Kivol& k);
void MainMenu(Kivol& k);       // until the user leaves
bool ExitQuestion(Kivol& k);
void WayOut(Kivol& k);
unsigned char UpKey(unsigned char c);  // a-z to capitals
int KivolMain(int argc, char** argv);
