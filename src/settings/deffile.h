// The defaults file.
#pragma once
#include <string_view>
struct Kivol;
void ReadDefaults(Kivol& k, std::string_view name);
void WriteDefaults(Kivol& k, std::string_view name);
