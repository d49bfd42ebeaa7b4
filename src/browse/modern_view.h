// The View command on the modern screen: each level is a list in the
// terminal's whole size (levels/level.h is its model), with real names and
// columns by the width, a "/" filter, Find as a list of every match, and
// the info box as a panel on the right. The keys of the classic levels keep
// their meaning; their dialogs stand centred over the list.
#pragma once
#include <string>

#include "catalog/entry_list.h"

struct Kivol;

enum class LevelKind {
  AllFiles,   // the first level: every file of the catalog
  Directory,  // a directory's, a volume's or an archive's entries
  Volumes,    // the volume list
  Found,      // what a Find found
};

// One level on list, the cursor first on list position start; nested
// levels recurse. title names the level in its frame (UTF-8; empty for
// the kind's own).
void ModernLevel(Kivol& k, EntryList& list, LevelKind kind, int start, std::string title = {});

// The entries of list that a Find of kind ('F' name mask, also against the
// real name, case-blind; 'C' comment text; 'S' free space) finds, in list
// order; facts: the catalog keeps real names as facts (the typed text is
// then k.view.SearchReal).
EntryList FoundEntries(Kivol& k, const EntryList& list, char kind, bool facts);
