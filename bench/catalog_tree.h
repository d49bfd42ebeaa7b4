// A volume of catalog_gen.h put into the tree as a read of it puts it there,
// with the facts a database catalog keeps: what the database benchmarks
// write and read.
#pragma once
#include <cstdio>
#include <ctime>
#include <string>

#include "catalog/facts.h"
#include "catalog_gen.h"
#include "media/host_listing.h"
#include "run/kivol.h"

namespace catgen {

inline CatEntryPtr NewLinked(Kivol& k, CatEntryPtr parent, CatEntryPtr& last) {
  CatEntryPtr e = NewEntry(k.heap);
  e->Parent = parent;
  (last ? last->Next : parent->FirstChild) = e;
  last = e;
  return e;
}

// The volume as a read of it gives it to the tree: the volume entry, its
// directory nodes (the last read first) and their entries, with their facts.
inline CatEntryPtr BuildVolume(Kivol& k, const catgen::Volume& g, std::FILE* names) {
  CatEntryPtr vol = NewEntry(k.heap);
  vol->Name.assign(g.shortLabel);
  vol->Attr = kAttrVolume | kAttrDirectory;
  vol->Size = 0;
  EntryFacts& vf = FactsFor(vol);
  vf.kind = EntryKind::Volume;
  vf.name = g.label;
  vf.size = 0;
  VolumeFactsFor(vol) = {g.source, g.readAt, {}};
  for (size_t di = g.dirs.size(); di-- > 0;) {
    const catgen::Dir& d = g.dirs[di];
    CatEntryPtr node = NewEntry(k.heap);
    node->Comment = NewComment(k.heap, catgen::ShortPath(g, static_cast<int>(di)));
    node->Parent = vol;
    node->Next = vol->FirstChild;
    vol->FirstChild = node;
    const std::string path = catgen::RealPath(g, static_cast<int>(di));
    FactsFor(node) = {d.kind == catgen::kArchive ? EntryKind::Archive : EntryKind::Directory, path, kNoSize,
                      kNoTime, {}, {}};
    CatEntryPtr last;
    for (const catgen::Entry& e : d.entries) {
      CatEntryPtr c = NewLinked(k, node, last);
      c->Name.assign(e.shortName);
      c->Attr = e.kind == catgen::kMember ? 0x20 : e.attr;
      c->Size = static_cast<double>(e.size);
      uint16_t date = 0, time = 0;
      DosDateTime(static_cast<time_t>(e.mtime), date, time);
      c->Date = static_cast<int16_t>(date);
      EntryFacts& f = FactsFor(c);
      f.kind = e.kind == catgen::kDirectory ? EntryKind::Directory
               : e.kind == catgen::kArchive ? EntryKind::Archive
               : e.kind == catgen::kMember  ? EntryKind::Member
                                            : EntryKind::File;
      f.name = e.name;
      f.size = e.size;
      f.mtime = e.mtime;
      if (!e.comment.empty()) {
        c->Comment = NewComment(k.heap, CommentRendering(e.comment));
        f.comment = e.comment;
      }
      if (names) std::fprintf(names, "/%s/%s%s%s\n", g.label.c_str(), path.c_str(), path.empty() ? "" : "/", e.name.c_str());
    }
  }
  return vol;
}

}  // namespace catgen
