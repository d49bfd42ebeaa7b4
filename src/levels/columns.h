// The columns of a level's rows by the width they have, and what goes in
// them: Name, Size, Date, and where a level lists entries of many
// directories (the all-files list, Find's list) Volume and Path. Texts are
// UTF-8; widths are cells.
#pragma once
#include <string>
#include <vector>

#include "catalog/real_names.h"

enum class ColumnKind { Name, Size, Date, Volume, Path };

struct Column {
  ColumnKind kind;
  int col;    // first cell within the row, 0-based
  int width;  // cells
  bool right; // aligned to the right of its cells
};

// The columns of a row `width` cells wide; with places, Volume and Path
// where they fit; with times, dates have room for the time of day. Name
// takes what is left, never less than an 8.3 name.
std::vector<Column> LayoutColumns(int width, bool places, bool times = false);
// The caption of a column.
const char* ColumnCaption(ColumnKind kind);

// The texts of an entry's row, and of the place it stands in: the real
// name, the exact size ("<DIR>" for a subdirectory), the date with four
// digits for the year, with the time of day where the catalog knows it.
struct EntryTexts {
  std::string name, size, date, volume, path;
};
EntryTexts TextsOf(const CatalogState& cat, RealPaths& paths, CatEntryPtr e);
const std::string& TextOf(const EntryTexts& t, ColumnKind kind);
// The volume and the real path ("/" for the starting directory) of a
// directory node.
void PlaceOf(const CatalogState& cat, RealPaths& paths, CatEntryPtr node, std::string& volume,
             std::string& path);
