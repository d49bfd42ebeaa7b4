// The user's folders where the program keeps its files: settings
// ($XDG_CONFIG_HOME/kivol), data such as the host labels ($XDG_DATA_HOME/
// kivol) and state such as recovery files ($XDG_STATE_HOME/kivol), each
// under its default in the home folder when the variable is unset or empty.
// Empty when neither the variable nor HOME is set.
#pragma once
#include <string>

std::string ConfigDir();
std::string DataDir();
std::string StateDir();
