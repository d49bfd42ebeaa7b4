// The update room: the Update screen, where volumes are read one after
// another into the catalog, the label dialog and the question when a volume
// of that name is catalogued. It uses the volume reading (diskread/) with
// the screen's reporter and the screen primitives.
#pragma once
#include <string>
#include <string_view>

#include "catalog/tree.h"

struct Kivol;

void UpdateScreen(Kivol& k);
// Reads one volume from source (a drive letter or "*") into the catalog or
// gives up; returns the text for the last volume read.
std::string ReadOneVolume(Kivol& k, std::string source);
// The modern screen's recognition: when the medium just read (volume) is a
// volume the catalog knows (DiskReadState::recogniseMedium), asks " THIS IS
// VOLUME name, READ date - UPDATE IT ? (Y/N) "; Y gives the volume read that
// name and updates the catalog's volume with it. True when it did.
bool UpdateKnownVolume(Kivol& k, CatEntryPtr volume);
// The modern screen's other half of it: when a volume of the catalog bears
// the name of the medium just read but is known to be another medium (three
// sticks labelled alike), asks " VOLUME name IS ANOTHER MEDIUM - ADD THIS ONE
// AS DISKn ? (Y/N) "; Y gives the volume read that name. True when it did.
bool OfferNameOfItsOwn(Kivol& k, CatEntryPtr volume);
// Asks for a label for the volume read (shown in its name); false on Esc.
bool LabelDialog(Kivol& k, CatEntryPtr volume);
void WriteVolumeLabel(Kivol& k, std::string_view name);
// A key of a single-key question, in upper case; an extended key is taken
// whole and comes back as 0.
unsigned char ReadCommandKey(Kivol& k);
