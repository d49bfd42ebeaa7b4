// The parts of the database catalog that its store (db_store.cpp) and its
// searches (db_query.cpp) share: opening and checking a file, the keys of
// volumes and folders, and the tree's entries made from what a listing holds.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/db_listing.h"
#include "catalog/sqlite_db.h"
#include "catalog/tree.h"

constexpr int kVolumeShift = 32;
inline int64_t FolderKey(int64_t volume, int64_t number) { return volume << kVolumeShift | number; }
inline int64_t VolumeOfFolder(int64_t key) { return key >> kVolumeShift; }

enum class DbCheck { Ok, Newer, Damaged };

// Opens the catalog at path, for reading and writing where the file may be
// written; waitMs for another run's lock. nullptr when it cannot be opened.
std::shared_ptr<SqlDb> OpenCatalogDb(const std::string& path, int waitMs);
// Whether the open file is a catalog this program reads: of its schema and
// version, a newer one, or something else.
DbCheck CheckCatalogDb(SqlDb& db);
// The count of writes the file keeps; -1 when it cannot be read.
int64_t Generation(SqlDb& db);

// The tree's fields of an entry from what its listing holds: 8.3 name,
// attribute, size, date (the local date of its time where the listing has
// no date word), comment.
struct TreeView {
  char name[12];
  size_t nameLen = 0;
  uint8_t attr = 0;
  double size = 0;
  int16_t date = 0;
  bool hasComment = false;
  std::string_view comment;  // code page 437
  std::string rendered;      // what comment may point at
  std::string_view Name() const { return {name, nameLen}; }
};
void TreeViewOf(const ListedEntry& l, TreeView& v);
void TreeFieldsOf(const ListedEntry& l, CatEntry& e, Heap& heap);

// Its facts: kind, real name, exact size, time, full comment.
void FactsOfListed(const ListedEntry& l, const CatEntry& e, EntryFacts& f);
