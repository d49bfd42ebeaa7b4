// The text catalog file: the tree written depth first, one line an entry,
// then the entry's comment line when it has one. No header, count or end
// marker: the has-next and has-children flags of each line tell what follows.
#pragma once
#include <cstdint>
#include <string>

#include "catalog/store.h"
#include "catalog/tree.h"

struct Reporter;
struct TextReader;
struct TextWriter;

// Free memory at or below this ends a catalog read.
constexpr int64_t kCatalogReadReserve = 322;
// Levels of has-children the reader follows below the root entry; a real
// catalog has three (volume, directory node, file). Deeper nesting is not a
// catalog and counts as a read error.
constexpr int kMaxCatalogDepth = 32;

// Writes every child of entry, with their subtrees, to the open file. Sets
// CatalogIOError when a write fails; once it is set nothing more is written.
void WriteEntries(CatalogState& cat, TextWriter& f, CatEntryPtr entry);
// WriteEntries applied to Root. The caller clears CatalogIOError first.
void WriteTextCatalog(CatalogState& cat, TextWriter& f);
// Reads one child list, with the subtrees of its members, and attaches it to
// parent. Reports through CatalogIOError and OutOfMemory (and report); the
// free-memory figure and a shortage go to rep.
void ReadEntries(CatalogState& cat, Heap& heap, TextReader& f, CatEntryPtr parent, Reporter& rep,
                 CatalogReadReport* report = nullptr);
// ReadEntries applied to Root of a new, empty catalog; anything but blank
// lines after the catalog's last list is a read error too. The caller clears
// CatalogIOError and OutOfMemory first.
void ReadTextCatalog(CatalogState& cat, Heap& heap, TextReader& f, Reporter& rep,
                     CatalogReadReport* report = nullptr);

// The text format as a store.
struct TextStore final : CatalogStore {
  std::unique_ptr<CatalogSource> Open(const std::string& hostPath) override;
  bool Write(const std::string& hostPath, CatalogState& cat, FileOps& ops, CatalogHold* hold) override;
  // flock on the file (files/filelock.h).
  std::unique_ptr<CatalogHold> Hold(const std::string& hostPath, bool create, std::chrono::milliseconds wait,
                                    LockResult& result, const std::shared_ptr<CatalogBacking>& backing) override;
};
