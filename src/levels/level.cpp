/*
 * Keeps a level's cursor, page and filter in step. A shown index becomes a list position through
 * PositionAt, and only then an entry. Moves and filter changes may leave the cursor out of range,
 * since they end in SettleCursor, which finds a selectable entry and then fits the page around it.
 */
#include "levels/level.h"

#include <algorithm>

namespace {

// False outside the shown range, so callers may probe any index.
bool DeletedAt(const LevelView& v, int i) {
  return i >= 0 && i < ShownCount(v) && IsMarkedDeleted(*EntryAt(v, i));
}

// The page shows the cursor; it never begins past the last full page.
void FollowCursor(LevelView& v, int rows) {
  const int n = ShownCount(v);
  if (rows < 1) rows = 1;
  if (v.cursor >= 0) {
    if (v.cursor < v.top) v.top = v.cursor;
    if (v.cursor >= v.top + rows) v.top = v.cursor - rows + 1;
  }
  // The last full page still holds the cursor: with 10 entries and 4 rows, top is at most 6.
  v.top = std::clamp(v.top, 0, std::max(0, n - rows));
}

}  // namespace

int ShownCount(const LevelView& v) {
  if (v.filtered) return static_cast<int>(v.shown.size());
  return v.list ? v.list->Count() : 0;
}

// Under a filter the index must be below ShownCount, as nothing checks it here.
int PositionAt(const LevelView& v, int index) {
  return v.filtered ? v.shown[static_cast<size_t>(index)] : index + 1;
}

CatEntryPtr EntryAt(const LevelView& v, int index) { return v.list->At(PositionAt(v, index)); }

CatEntryPtr CurrentEntry(const LevelView& v) {
  if (v.cursor < 0 || v.cursor >= ShownCount(v)) return nullptr;
  return EntryAt(v, v.cursor);
}

void SettleCursor(LevelView& v, int rows) {
  const int n = ShownCount(v);
  // Forward first, then back: with 5 entries, the cursor on 3 and both 3 and 4 deleted, p goes to
  // 4 and returns to 2. If all are deleted it ends at -1.
  int p = std::clamp(v.cursor, 0, std::max(0, n - 1));
  while (p < n - 1 && DeletedAt(v, p)) ++p;
  while (p >= 0 && DeletedAt(v, p)) --p;
  v.cursor = n == 0 ? -1 : p;
  FollowCursor(v, rows);
}

void MoveCursor(LevelView& v, LevelMove m, int rows) {
  const int n = ShownCount(v);
  if (n == 0) return;
  int& p = v.cursor;
  if (p < 0) p = 0;
  const int page = std::max(1, rows);
  switch (m) {
    case LevelMove::Home: p = 0; break;
    case LevelMove::End: p = n - 1; break;
    case LevelMove::Up:
      // Passes deleted entries upward here, because SettleCursor looks forward first and would
      // bring the cursor back down.
      --p;
      while (p > 0 && DeletedAt(v, p)) --p;
      break;
    case LevelMove::Down: ++p; break;
    case LevelMove::PageUp:
      p -= page;
      // The page moves with the cursor, which so keeps its row where the list's ends allow.
      v.top -= page;
      while (p > 0 && DeletedAt(v, p)) --p;
      break;
    case LevelMove::PageDown:
      p += page;
      v.top += page;
      break;
  }
  SettleCursor(v, rows);
}

void CursorToPosition(LevelView& v, int pos, int rows) {
  if (!v.filtered) {
    v.cursor = pos - 1;
  } else {
    // Needs shown in ascending order. With 2, 5, 9 shown, position 6 lands on 9; position 10 lands
    // past the end and is settled back to 9.
    auto at = std::lower_bound(v.shown.begin(), v.shown.end(), pos);
    v.cursor = static_cast<int>(at - v.shown.begin());
  }
  SettleCursor(v, rows);
}

void ApplyFilter(LevelView& v, FilterIndex& index, const CatalogState& cat, const std::string& text, int rows) {
  // Taken before shown changes, since PositionAt reads it.
  const int keep = v.cursor >= 0 && v.cursor < ShownCount(v) ? PositionAt(v, v.cursor) : 1;
  MakeFilterIndex(index, cat, *v.list);
  std::string needle;
  const bool holdable = FoldedNeedle(index, text, needle);
  // A text that only grows keeps to what the shorter one let through, when
  // that is few: one search through all the names is quicker than looking
  // at many of them one by one.
  std::string before;
  const bool few = v.shown.size() * 8 < v.list->entries.size();
  // Names that hold the new needle also hold its beginning, so the old matches suffice. Both
  // needles are compared folded.
  const bool narrowing = v.filtered && few && FoldedNeedle(index, v.filter, before) && !before.empty() &&
                         needle.compare(0, before.size(), before) == 0;
  std::vector<int> found;
  if (holdable) found = MatchingPositions(index, needle, narrowing ? &v.shown : nullptr);
  v.shown = std::move(found);
  v.filtered = true;
  v.filter = text;
  CursorToPosition(v, keep, rows);
}

void ClearFilter(LevelView& v, int rows) {
  const int keep = v.cursor >= 0 && v.cursor < ShownCount(v) ? PositionAt(v, v.cursor) : 1;
  v.filtered = false;
  v.shown.clear();
  v.shown.shrink_to_fit();
  v.filter.clear();
  CursorToPosition(v, keep, rows);
}
