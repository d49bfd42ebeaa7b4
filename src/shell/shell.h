// Start-up, title screen, main menu and the way out.
#pragma once
#include <string>
#include <vector>
struct Kivol;

struct CommandLine {
  std::vector<std::string> params;        // parameters that are not options
  std::vector<std::string> driveOptions;  // --drive X=SOURCE, in order
  std::string printer;                    // --printer DEST ("" = not given)
  long long heap = -1;                    // --heap BYTES
  bool help = false, version = false;
};
// false with a message in err on a bad option.
bool ParseCommandLine(int argc, char** argv, CommandLine& cl, std::string& err);
extern const char* const kUsage;

void StartUp(Kivol& k);
void ShowTitleScreen(Kivol& k);
void MainMenu(Kivol& k);       // until the user leaves
bool ExitQuestion(Kivol& k);
void WayOut(Kivol& k);
unsigned char UpKey(unsigned char c);  // a-z to capitals
int KivolMain(int argc, char** argv);
