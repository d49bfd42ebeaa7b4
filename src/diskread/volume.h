// One volume as a whole: its identity (label or typed path), free space,
// labels on the disk, and the update of a catalogued volume.
#pragma once
#include <string>
#include <string_view>

#include "catalog/tree.h"

struct Kivol;

// Said once for a volume read without the directories nested deeper than
// its drive reaches (the host's longest path, an image's 64 levels).
inline constexpr char kTooDeepMessage[] = " DIRECTORIES NESTED TOO DEEP TO READ -- LEFT OUT ";

bool ReadVolume(Kivol& k, CatEntryPtr volume, std::string_view source);
void ReadVolumeLabel(Kivol& k, CatEntryPtr volume);
double ComputeFreeSpace(Kivol& k);
bool LabelDialog(Kivol& k, CatEntryPtr volume);
// The volume name for a label typed: at most 11 characters, upper-cased,
// with the colon (":" alone for nothing typed).
std::string LabelName(std::string_view typed);
// The first "DISK"n name no volume of the catalog bears.
std::string GeneratedLabel(Kivol& k);
void WriteVolumeLabel(Kivol& k, std::string_view name);
void UpdateVolume(Kivol& k, CatEntryPtr volume);
// Looked at while a volume is read: an Esc typed meanwhile asks on the
// status rows whether to stop. True once the answer was Y.
bool ReadStopAsked(Kivol& k);

// A key of a single-key question, in upper case; an extended key is taken
// whole and comes back as 0.
unsigned char ReadCommandKey(Kivol& k);
