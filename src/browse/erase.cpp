// Erase-entry marks one file for removal at the end of the View command;
// Delete-volumes takes a whole volume out of the catalog at once.
#include "browse/erase.h"

#include <string>

#include "catalog/facts.h"
#include "term/keyboard.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/primitives.h"

namespace {

// One keystroke, upper-cased; an extended key comes back as 0 with its scan
// code taken too, so that the scan code is never read as a letter later.
unsigned char ReadAnswer(Kivol& k) {
  unsigned char c = ReadKey(k.term);
  if (c == 0) {
    ReadKey(k.term);
    return 0;
  }
  return UpKey(c);
}

}  // namespace

void EraseEntry(Kivol& k, CatEntryPtr entry) {
  if (!entry || (entry->Attr & kAttrDirectory)) return;
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 1, 23, " Delete " + std::string(entry->Name.sv()) + ", confirm ? : ");
  SetTextColor(k.term, Color(k, WindowText) + 128);
  WriteText(k.term, "(Y/N)");
  unsigned char c;
  do c = ReadAnswer(k);
  while (c != 27 && c != 'N' && c != 'Y');
  if (c != 'Y') return;
  NoteChanged(k.cat, entry);
  entry->Name.assign(kDeletedMarker);
  entry->Size = 0;
  entry->Date = 0;
  k.view.DeletionsPending = true;
}

void RemoveMarkedEntries(Kivol& k, EntryList& allFiles) {
  // Freed entries leave the list too, so that it never refers to them.
  size_t kept = 0;
  for (CatEntryPtr e : allFiles.entries) {
    if (IsMarkedDeleted(*e)) {
      NoteChanged(k.cat, e);
      FreeSubtree(k.heap, e);
    } else {
      allFiles.entries[kept++] = e;
    }
  }
  allFiles.entries.resize(kept);
  k.view.DeletionsPending = false;
  k.cat.CatalogChanged = true;
}

void DeleteVolumes(Kivol& k) {
  if (MemAvail(k.heap) <= 4LL * CountChildren(k.cat.Root) + 3) {
    TooLittleMemory(k);
    return;
  }
  EntryList volumes = BuildChildList(k.heap, k.cat.Root);
  int p = -1;
  unsigned char last;
  do {
    ShowMemFree(k);
    WriteMenuLine(k, 1, 23, "   Delete volume");
    WriteMenuLine(k, 1, 24, "");
    WriteMenuLine(k, 65, 24, "<ESC> to exit");
    last = SelectEntry(k, volumes, 28, 4, InitialMove::None, p);
    if (last == 'D' && p >= 1) {
      CatEntryPtr volume = volumes.At(p);
      WriteMenuLine(k, 1, 23, "delete " + std::string(volume->Name.sv()));
      SetTextColor(k.term, Color(k, MenuText) + 128);
      SetTextBackground(k.term, Color(k, MenuBackground));
      WriteText(k.term, "Confirm? (Y/N)");
      last = ReadAnswer(k);
      if (last == 'Y') {
        k.cat.CatalogChanged = true;
        FreeSubtree(k.heap, volume);
        FreeEntryList(k.heap, volumes);
        volumes = BuildChildList(k.heap, k.cat.Root);
        p = -p;
      }
    }
  } while (last != 27);
  FreeEntryList(k.heap, volumes);
}
