// The entries of a catalog as the commands give them: every volume,
// subdirectory, file and archive member in catalog order (directory nodes
// hold paths, not entries), and their records in the output formats.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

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

// One line of find and duplicates: VOLUME:\PATH\NAME, size, date, comment,
// separated by tabs.
void PutTsv(Output& out, const EntryRef& r);

enum class RecordFormat { Csv, Json, Jsonl };
// A record: volume, path, name, kind, attribute, size, date, comment.
// Begin before the first (CSV: the header row; JSON: the array's opening),
// End after the last.
void BeginRecords(Output& out, RecordFormat f);
void PutRecord(Output& out, RecordFormat f, const EntryRef& r, bool first);
void EndRecords(Output& out, RecordFormat f, bool any);
