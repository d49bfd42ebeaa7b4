// The defaults file.
#pragma once
#include <string>
#include <string_view>
struct Kivol;
// A defaults file is looked for as the user names it (the current directory
// for a bare name) and then, for a bare name, in the user's settings folder
// (kivol/ under $XDG_CONFIG_HOME); it is read and written where it is found,
// and one found in neither place is new in the current directory.
bool DefaultsHostPath(Kivol& k, std::string_view name, std::string& host);
void ReadDefaults(Kivol& k, std::string_view name);
void WriteDefaults(Kivol& k, std::string_view name);
