// Drive letters and the printer destination from kivol.conf and the command line.
#pragma once
#include <string>
#include <vector>
struct Kivol;
// Reads $XDG_CONFIG_HOME/kivol/kivol.conf (a missing file is fine), then
// applies the --drive options; false with a message in err on a bad line.
bool ApplyConfiguration(Kivol& k, const std::vector<std::string>& driveOptions, std::string& err);
// The user's folder of the program's settings: $XDG_CONFIG_HOME/kivol, or
// ~/.config/kivol; empty when neither variable is set.
std::string ConfigDir();
