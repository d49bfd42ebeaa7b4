/*
 * Runs the browsing of the catalog as a stack of list levels. ViewCatalog builds the list of all
 * files, sorts it if so set, and hands it to the first level. On the classic screen ViewLevel then
 * loops, taking a key from SelectEntry and passing it to the matching command. Display-dir and
 * Volume-list go through OpenNestedLevel, which calls ViewLevel again on a node's children. Marked
 * entries are removed only after the first level has ended.
 */
#include "browse/view.h"

#include <string>

#include "browse/list_box.h"
#include "browse/erase.h"
#include "browse/modern_view.h"
#include "browse/info.h"
#include "browse/search.h"
#include "browse/shell.h"
#include "browse/sort.h"
#include "catalog_dialogs/dialogs.h"
#include "diskread/archive_formats.h"
#include "print/dialog.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "term/layers.h"
#include "ui/primitives.h"

// The extern declaration in view.h must be seen before these definitions; without it, const would
// keep both strings local to this file.
const std::string kViewMenuLine1 = "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry";
const std::string kViewMenuLine2 =
    "  Sort  Write     Volume-list  Next-find    buffer \x1B\x1A comments";

namespace {

constexpr int kDeepestColumn = 7;  // seven levels: list boxes at columns 1-7


// A list lives as long as its level; the budget gets its bytes back however
// the level ends.
struct ListHold {
  // Declare a hold after its list, so that it is destroyed first, while the list still exists.
  // FreeEntryList runs here even after an explicit call, so it has to accept a list already freed.
  Kivol& k;
  EntryList& list;
  ~ListHold() { FreeEntryList(k.heap, list); }
};

// A list is counted as 4 bytes an entry plus 3: 100 entries need more than 403 bytes available.
// The 64-bit product cannot overflow for any int.
bool ListFits(const Kivol& k, int n) { return MemAvail(k.heap) > 4 * static_cast<int64_t>(n) + 3; }

// Runs a nested level on the children of node, then has the page drawn in
// full again at the next placement.
void OpenNestedLevel(Kivol& k, CatEntryPtr node, int a, int b, int& position) {
  if (!ListFits(k, CountChildren(node))) {
    TooLittleMemory(k);
    return;
  }
  EntryList nested = BuildChildList(k.heap, node);
  ListHold hold{k, nested};
  ViewLevel(k, nested, a + 1, b + 1);
  FreeEntryList(k.heap, nested);
  // The sign carries the request for a full redraw: entry 5 goes back as -5, just as ViewLevel
  // itself begins with -1.
  position = -position;
  // A level with no current entry has nothing to negate.
  if (position == 0) k.view.LastHighlighted = -12;
}

// Directories, volumes and files whose names say they are archives.
bool IsDisplayable(const CatEntry& e) {
  return (e.Attr & kAttrDirectory) || ArchiveKindOf(e.Name.sv()) != ArchiveKind::None;
}

void DisplayDir(Kivol& k, CatEntryPtr entry, int a, int b, int& position) {
  if (a >= kDeepestColumn) return;
  CatEntryPtr node;
  const Opens opens = NodeToOpen(k, entry, node);
  if (opens == Opens::Nothing) return;
  if (opens == Opens::Missing) {
    ShowMessage(k, "I DON'T SEE ANY FILES HERE ...");
    return;
  }
  OpenNestedLevel(k, node, a, b, position);
}

}  // namespace

// The node is found by path text, not through the entry itself: a volume by its name alone,
// anything else by its parent's path, kept as the parent's comment, joined with its own name.
Opens NodeToOpen(Kivol& k, CatEntryPtr entry, CatEntryPtr& node) {
  node = nullptr;
  if (!IsDisplayable(*entry)) return Opens::Nothing;
  std::string wanted;
  if (entry->Attr & kAttrVolume) {
    wanted = std::string(entry->Name.sv());
  } else {
    std::string_view parentPath = entry->Parent ? CommentText(*entry->Parent) : std::string_view{};
    wanted = ChildPathText(parentPath, entry->Name.sv());
  }
  node = FindDirectory(k.cat, wanted);
  // The lookup comes before the MaybeTar test, so a compressed file that does have a node in the
  // catalog still opens.
  if (node) return Opens::Node;
  // A compressed file with no tar inside is a plain file, not an archive.
  if (!(entry->Attr & kAttrDirectory) && ArchiveKindOf(entry->Name.sv()) == ArchiveKind::MaybeTar)
    return Opens::Nothing;
  return Opens::Missing;
}

void ViewLevel(Kivol& k, EntryList& list, int a, int b) {
  int position = -1;
  uint8_t key;
  do {
    WriteMenuLine(k, 1, 23, kViewMenuLine1);
    WriteMenuLine(k, 1, 24, kViewMenuLine2);
    WriteMenuLine(k, 67, 24, "<ESC> to exit");
    key = SelectEntry(k, list, a, b, InitialMove::None, position);
    // Without a current entry this is null, and the commands that work on one entry test it before
    // acting.
    CatEntryPtr current = position >= 1 ? list.At(position) : CatEntryPtr{};
    switch (key) {
      case 'I':
        if (k.view.InfoShown) HideInfoBox(k);
        else ShowInfoBox(k);
        break;
      case 'C':
        if (current) EditComments(k, list, a, b, position);
        break;
      case 'D':
        if (current) DisplayDir(k, current, a, b, position);
        break;
      case 'F': position = FindDialog(k, list, position); break;
      case 'N': position = SearchList(k, list, position, k.view.SearchKind); break;
      case 'P':
        if (!KeyPressed(k.term)) PrintDialog(k, list, 40, 15);
        break;
      case 'O': RunShell(k); break;
      case 'E':
        if (current) {
          EraseEntry(k, current);
          k.ui.CurrentAttr = WindowAttr(k);
          DrawEntryLine(k, list, a, b, position);
        }
        break;
      case 'S':
        SortDialog(k, list);
        // After a sort a position may hold another entry, so the same value is set as in
        // OpenNestedLevel to have the page drawn again.
        k.view.LastHighlighted = -12;
        break;
      case 'W': WriteCatalogDialog(k, 32, 15); break;
      case 'V':
        if (a < kDeepestColumn) {
          if (!ListFits(k, CountChildren(k.cat.Root))) TooLittleMemory(k);
          else OpenNestedLevel(k, k.cat.Root, a, b, position);
        }
        break;
      case ',': case '<': case 195: case 203:
        if (current) CopyComment(k, current);
        break;
      case '.': case '>': case 196: case 205:
        if (current) PasteComment(k, current);
        break;
      default: break;
    }
  } while (key != Key::Esc);
  // Each level clears its own box: for a = 2 and b = 2, columns 2-24 and rows 3-17.
  ClearArea(k, a, b + 1, a + 22, b + 15, ScreenBackground);
}

void ViewCatalog(Kivol& k) {
  if (!ListFits(k, CountAllFiles(k.cat))) return;
  EntryList all = BuildAllFilesList(k.cat, k.heap);
  ListHold hold{k, all};
  if (k.set.def.AutoSort) {
    WriteMenuLine(k, 1, 23, "");
    WriteMenuLine(k, 30, 23, "...sorting files...");
    WriteMenuLine(k, 1, 24, "");
    SortList(k, all, 'F', 'A');
  }
  if (ModernScreen(k.term.scr)) ModernLevel(k, all, LevelKind::AllFiles, 1);
  else ViewLevel(k, all, 1, 1);
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 30, 23, "...deleting files...");
  WriteMenuLine(k, 1, 24, "");
  // This must come before the list is freed, since the removal is given that list.
  if (k.view.DeletionsPending) RemoveMarkedEntries(k, all);
  FreeEntryList(k.heap, all);
  // Otherwise the first Info key of the next View would hide the box instead of showing it.
  k.view.InfoShown = false;
}
