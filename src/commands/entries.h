// The entries of a catalog as the commands give them: every volume,
// subdirectory, file and archive member in catalog order (directory nodes
// hold paths, not entries), and their records in the output formats.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalog/facts.h"
#include "catalog/real_names.h"
#include "catalog/tree.h"
#include "commands/session.h"
#include "run/kivol.h"

struct EntryRef {
  CatEntryPtr e;
  CatEntryPtr volume;
  std::string_view dirPath;  // the path text of the entry's directory ("" for a volume)
  EntryKind kind;
};


template <class F>
void ForEachEntry(const Kivol& k, F&& f) {
  if (!k.cat.Root) return;
  for (CatEntryPtr vol = k.cat.Root->FirstChild; vol; vol = vol->Next) {
    f(EntryRef{vol, vol, {}, EntryKind::Volume});
    const std::unordered_set<uint32_t> archives = ArchiveNodes(vol);
    for (CatEntryPtr dir = vol->FirstChild; dir; dir = dir->Next) {
      const bool archive = archives.count(dir.Index()) != 0;
      const std::string_view path = CommentText(*dir);
      for (CatEntryPtr e = dir->FirstChild; e; e = e->Next) {
        const EntryKind kind = archive ? EntryKind::Member
                               : (e->Attr & kAttrDirectory) ? EntryKind::Directory
                                                            : EntryKind::File;
        f(EntryRef{e, vol, path, kind});
      }
    }
  }
}

const char* KindName(EntryKind kind);

// Directories as the catalog holds them (archives among them); files and
// archive members with their sizes.
struct VolumeCounts {
  uint64_t files = 0, dirs = 0;
  double bytes = 0;
};
VolumeCounts CountVolume(CatEntryPtr volume);

// Where an entry stands in the catalog (db_query.h).
#include "catalog/db_query.h"

// An entry as find, export and duplicates write it.
struct Found {
  CatalogOrder order;
  EntryKind kind = EntryKind::File;
  uint8_t attr = 0;
  double treeSize = 0;
  int64_t size = kNoSize;  // exact bytes where known
  int16_t date = 0;
  int64_t mtime = kNoTime;
  bool hasComment = false;
  std::string shortName, dirShort, volumeShort;  // code page 437
  std::string comment;                           // code page 437
  std::string realName, dirPath, commentUtf8;    // UTF-8; dirPath below the volume
  std::vector<ContentHash> hashes;
};

// What the writers read of an entry: a Found's fields (ViewOf), or the
// tree's own (found.h) with nothing copied; valid while they are.
struct FoundView {
  EntryKind kind = EntryKind::File;
  uint8_t attr = 0;
  double treeSize = 0;
  int64_t size = kNoSize;
  int16_t date = 0;
  int64_t mtime = kNoTime;
  bool hasComment = false;
  std::string_view shortName, dirShort, volumeShort, comment, realName, dirPath, commentUtf8;
};
FoundView ViewOf(const Found& f);

// One line of find and duplicates, fields separated by tabs: VOLUME:\PATH\NAME,
// size, date, comment; with real (a catalog that keeps facts) VOLUME:/PATH/NAME
// by real names, the exact size and the comment in full.
void PutTsv(Output& out, const FoundView& f, bool real);
// The same of a tree entry as the tree holds it (never real).
void PutTsv(Output& out, const EntryRef& r);

enum class RecordFormat { Csv, Json, Jsonl };
// A record: volume, path, name, kind, attribute, size, date, comment; with
// real also realname, realpath and time (of day, where known). Begin
// before the first (CSV: the header row; JSON: the array's opening), End
// after the last.
void BeginRecords(Output& out, RecordFormat f, bool real);
void PutRecord(Output& out, RecordFormat f, const FoundView& r, bool real, bool first);
void PutRecord(Output& out, RecordFormat f, const EntryRef& r, bool first);
void EndRecords(Output& out, RecordFormat f, bool any);
