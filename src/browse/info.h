// The info box beside the View's list box, the Comments command and the
// comment buffer.
#pragma once
#include <string>
#include <string_view>

#include "browse/list_box.h"

struct Kivol;

void ShowInfoBox(Kivol& k);
void HideInfoBox(Kivol& k);
void FillInfoBox(Kivol& k, const EntryList& list, int position);
void EditComments(Kivol& k, const EntryList& list, int a, int b, int& position);
void CopyComment(Kivol& k, CatEntryPtr entry);
void PasteComment(Kivol& k, CatEntryPtr entry);

// A directory's path text split into the Volume and Path rows: with two or
// more colons at the second colon (a volume read by complete path), else at
// the first.
struct PathParts {
  std::string volume, path;
};
PathParts SplitPathText(std::string_view pathText);
