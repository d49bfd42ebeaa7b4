// Small catalogs built by hand for the find, sort and erase tests.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "browse/list_box.h"
#include "run/kivol.h"

namespace opsfix {

// A volume entry under the root and its root directory node.
struct Volume {
  CatEntryPtr entry, rootDir;
};

inline CatEntryPtr AppendDirNode(Kivol& k, CatEntryPtr volume, const std::string& path) {
  CatEntryPtr d = NewEntry(k.heap);
  d->Attr = kAttrDirectory;
  d->Comment = NewComment(k.heap, path);
  d->Parent = volume;
  if (!volume->FirstChild) {
    volume->FirstChild = d;
  } else {
    CatEntryPtr last = volume->FirstChild;
    while (last->Next) last = last->Next;
    last->Next = d;
  }
  return d;
}

inline Volume AddVolume(Kivol& k, const std::string& name, double freeBytes) {
  if (!k.cat.Root) ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr v = NewEntry(k.heap);
  v->Name.assign(name);
  v->Attr = kAttrVolume | kAttrDirectory;
  v->Size = freeBytes;
  InsertSorted(v, k.cat.Root);
  return {v, AppendDirNode(k, v, name)};
}

inline CatEntryPtr AddFile(Kivol& k, CatEntryPtr dirNode, const std::string& name,
                           double size = 100, int16_t date = 0, const std::string& comment = {},
                           uint8_t attr = kAttrArchive) {
  CatEntryPtr f = NewEntry(k.heap);
  f->Name.assign(name);
  f->Size = size;
  f->Date = date;
  f->Attr = attr;
  if (!comment.empty()) SetComment(k.heap, *f, comment);
  InsertSorted(f, dirNode);
  return f;
}

inline CatEntryPtr AddSubdir(Kivol& k, CatEntryPtr dirNode, const std::string& name) {
  return AddFile(k, dirNode, name, -1, 0, {}, kAttrDirectory);
}

// A list holding the given entries in this order (not charged to the heap).
inline EntryList ListOf(std::initializer_list<CatEntryPtr> entries) {
  EntryList l;
  l.entries.assign(entries.begin(), entries.end());
  return l;
}

// The children of a node, in sibling order.
inline EntryList ChildrenOf(CatEntryPtr node) {
  EntryList l;
  for (CatEntryPtr c = node->FirstChild; c; c = c->Next) l.entries.push_back(c);
  return l;
}

inline std::vector<std::string> Names(const EntryList& l) {
  std::vector<std::string> r;
  for (CatEntryPtr e : l.entries) r.emplace_back(e->Name.sv());
  return r;
}

}  // namespace opsfix
