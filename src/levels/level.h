// The levels room: a View level of the modern screen as a model, apart from
// the code that draws it: the entries it shows (its list, in the list's
// order, through the filter typed with "/"), the current entry and the
// first one on the page, the columns the level's width gives and the texts
// that go in them. It uses the catalog model and the code page; it draws
// nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/entry_list.h"
#include "levels/filter.h"

struct LevelView {
  const EntryList* list = nullptr;
  // The list positions (1-based) the filter lets through, in the list's
  // order; with no filter every entry is shown and this stays empty.
  std::vector<int> shown;
  bool filtered = false;
  std::string filter;  // as typed, UTF-8
  int cursor = -1;     // the current entry, an index of what is shown; -1 for none
  int top = 0;         // the index shown on the first row of the page
};

int ShownCount(const LevelView& v);
int PositionAt(const LevelView& v, int index);  // the list position of a shown index
CatEntryPtr EntryAt(const LevelView& v, int index);
// The current entry, or none.
CatEntryPtr CurrentEntry(const LevelView& v);

enum class LevelMove { Up, Down, PageUp, PageDown, Home, End };
// Moves as the classic list box does, a page being `rows` entries: Up and
// PgUp pass over entries marked deleted, the cursor then settles.
void MoveCursor(LevelView& v, LevelMove m, int rows);
// Puts the cursor on a selectable entry (the next one on, else the one
// before; none when none can be) and the page where it shows.
void SettleCursor(LevelView& v, int rows);
// The cursor onto the list position pos, or the nearest shown after it.
void CursorToPosition(LevelView& v, int pos, int rows);

// The filter: the entries whose 8.3 name or real name hold text, case-blind
// (an empty text shows all). The cursor stays on its entry when that is
// still shown. The index is made on first use.
void ApplyFilter(LevelView& v, FilterIndex& index, const CatalogState& cat, const std::string& text, int rows);
void ClearFilter(LevelView& v, int rows);
