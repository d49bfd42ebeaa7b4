// The directory walk of one volume and the mask filter it reads through.
#pragma once
#include <string_view>
#include <vector>

#include "catalog/facts.h"
#include "catalog/tree.h"

struct Kivol;
struct Reporter;

// Free memory at or below this stops a volume read.
constexpr int64_t kReadReserve = 5000;

// Wildcard test: "?" one character, "*" a run of characters while at least
// one is left, and any name that begins with the mask matches.
bool MatchMask(std::string_view mask, std::string_view name);
// Whether a file or archive-member name goes into the catalog.
bool PassesMasks(const Kivol& k, std::string_view name);
// Whether a file is to be listed as an archive (by its name's extension).
bool IsArchiveName(const Kivol& k, std::string_view name);

// Reads the entries of the current directory as children of dirNode.
void ReadDirectory(Kivol& k, Reporter& rep, CatEntryPtr dirNode);
// Reads the current directory (at path within the volume) and everything
// below it into the volume.
void ReadDirectoryTree(Kivol& k, Reporter& rep, CatEntryPtr volume, std::string_view path);

// Links the entries of batch under parent exactly as InsertSorted one after
// the other would, in O(n log n): ascending names, and among equal names the
// later entry first (before equal names already in the list).
void InsertSortedBatch(Kivol& k, const std::vector<CatEntryPtr>& batch, CatEntryPtr parent);

// The facts of a new directory node (when the catalog keeps facts): its
// kind and its real path below the volume.
void NoteNode(CatEntryPtr node, EntryKind kind, std::string_view realPath);
// While it lives, the walk's real path (DiskReadState::RealPath) is that of
// entry e of the directory it is in: the directory or archive e opens.
struct RealPathScope {
  Kivol& k;
  size_t before;
  RealPathScope(Kivol& k, CatEntryPtr e);
  ~RealPathScope();
};

// Links the entries a scan found under parent (InsertSortedBatch), also
// when the run is ending with an error on the way.
void LinkFound(Kivol& k, const std::vector<CatEntryPtr>& found, CatEntryPtr parent);
// Does LinkFound when a scan's scope ends, however it ends, so that what was
// found hangs under its node and is freed with the volume.
struct LinkOnExit {
  Kivol& k;
  std::vector<CatEntryPtr>& found;
  CatEntryPtr node;
  ~LinkOnExit() { LinkFound(k, found, node); }
};

