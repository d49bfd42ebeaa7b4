/*
 * Chooses the columns that fit a row and makes the texts that fill them. The layout comes from the
 * width and two flags alone, never from an entry, so one layout serves many rows. The texts are
 * made separately and uncut, and ColumnKind ties the two together through TextOf.
 */
#include "levels/columns.h"

#include <algorithm>
#include <cstdio>

#include "catalog/dates.h"
#include "catalog/facts.h"
#include "cp437/cp437.h"

namespace {

constexpr int kSizeCells = 14;  // 64-bit sizes up to 99 TB in whole bytes, and a blank
constexpr int kDateCells = 10;  // YYYY-MM-DD
constexpr int kTimeCells = 16;  // YYYY-MM-DD HH:MM
constexpr int kVolumeCells = 12;
constexpr int kLeastName = 12;  // an 8.3 name
constexpr int kLeastPath = 12;


}  // namespace

// Columns drop out as the width shrinks: Volume and Path together, then Date, then Size. Without
// times they need 65, 39 and 28 cells; below that Name has all but the leading blank, down to 0.
std::vector<Column> LayoutColumns(int width, bool places, bool times) {
  const int dateCells = times ? kTimeCells : kDateCells;
  // One blank before each column; Name first, the rest after it.
  const bool date = width >= 1 + kLeastName + 1 + kSizeCells + 1 + dateCells;
  const bool size = width >= 1 + kLeastName + 1 + kSizeCells;
  int fixed = 1 + (size ? kSizeCells + 1 : 0) + (date ? dateCells + 1 : 0);
  int rest = width - fixed;
  const bool where = places && rest >= kLeastName + 1 + kVolumeCells + 1 + kLeastPath;
  int name = rest, path = 0;
  if (where) {
    // Takes off Volume and the blanks before Volume and Path. At 80 cells without times, rest goes
    // from 53 to 39: Name gets 15, Path 24, ending with the row.
    rest -= kVolumeCells + 2;
    name = std::max(kLeastName, rest * 2 / 5);
    path = rest - name;
  }
  std::vector<Column> cols;
  int at = 1;
  cols.push_back({ColumnKind::Name, at, std::max(0, name), false});
  at += name + 1;
  if (size) {
    cols.push_back({ColumnKind::Size, at, kSizeCells, true});
    at += kSizeCells + 1;
  }
  if (date) {
    cols.push_back({ColumnKind::Date, at, dateCells, false});
    at += dateCells + 1;
  }
  if (where) {
    cols.push_back({ColumnKind::Volume, at, kVolumeCells, false});
    at += kVolumeCells + 1;
    cols.push_back({ColumnKind::Path, at, path, false});
  }
  return cols;
}

const char* ColumnCaption(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Name: return "Name";
    case ColumnKind::Size: return "Size";
    case ColumnKind::Date: return "Date";
    case ColumnKind::Volume: return "Volume";
    case ColumnKind::Path: return "Path";
  }
  return "";
}

void PlaceOf(const CatalogState& cat, RealPaths& paths, CatEntryPtr node, std::string& volume,
             std::string& path) {
  volume.clear();
  path.clear();
  // No node, the root or a node without a parent: both texts stay empty.
  if (!node || !node->Parent || node == cat.Root) return;
  // The volume part of the path text, as the info box splits it.
  const std::string_view t = CommentText(*node);
  const size_t first = t.find(':');
  const size_t second = first == std::string_view::npos ? first : t.find(':', first + 1);
  // Cuts at the second colon, else the first, else nowhere: a:b:c gives a:b, and a:b gives a.
  const size_t at = second != std::string_view::npos ? second : first;
  AppendCp437AsUtf8(volume, t.substr(0, at == std::string_view::npos ? t.size() : at));
  path = "/" + paths.Of(node);
}

EntryTexts TextsOf(const CatalogState& cat, RealPaths& paths, CatEntryPtr e) {
  EntryTexts t;
  t.name = RealNameOf(cat, e);
  // An entry marked deleted shows its name alone.
  if (IsMarkedDeleted(*e)) return t;
  if ((e->Attr & kAttrDirectory) && !(e->Attr & kAttrVolume)) {
    t.size = "<DIR>";
  } else {
    t.size = std::to_string(ExactSize(cat, e));
    const EntryFacts* f = FactsOf(cat, e);
    t.date = f && f->mtime != kNoTime ? IsoDateTime(f->mtime) : IsoDate(static_cast<uint16_t>(e->Date));
  }
  if (e->Attr & kAttrVolume) t.date.clear();
  else PlaceOf(cat, paths, e->Parent, t.volume, t.path);
  return t;
}

// The result refers into t and must not outlive it.
const std::string& TextOf(const EntryTexts& t, ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Name: return t.name;
    case ColumnKind::Size: return t.size;
    case ColumnKind::Date: return t.date;
    case ColumnKind::Volume: return t.volume;
    case ColumnKind::Path: return t.path;
  }
  return t.name;
}
