// The Update screen: volumes read one after another into the catalog.
#pragma once
#include <string>
#include <string_view>

#include "catalog/tree.h"

struct Kivol;

void UpdateScreen(Kivol& k);
// Reads one volume from source (a drive letter or "*") into the catalog or
// gives up; returns the text for the last volume read.
std::string ReadOneVolume(Kivol& k, std::string source);
// A path typed for path mode as the volume reader takes it: upper-cased when
// it starts with a letter or a drive and colon.
std::string TypedVolumePath(std::string_view entry);
// Puts the volume's name in front of the path text of each directory node.
void PrefixDirectoryPaths(Kivol& k, CatEntryPtr volume);
