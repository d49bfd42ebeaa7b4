// A small hand-built catalog for the View tests: volumes, directory nodes
// (path texts in their comments) and file entries, linked as the reader
// links them (directory nodes in the order given).
#pragma once
#include <string>
#include <vector>

#include "browse/list_box.h"
#include "support/screen_test.h"

struct TestCatalog {
  Kivol& k;
  explicit TestCatalog(Kivol& kv) : k(kv) { ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog); }

  CatEntryPtr Volume(const std::string& name, double freeBytes = 0) {
    CatEntryPtr v = NewEntry(k.heap);
    v->Name.assign(name);
    v->Attr = kAttrVolume | kAttrDirectory;
    v->Size = freeBytes;
    InsertSorted(v, k.cat.Root);
    return v;
  }
  CatEntryPtr Dir(CatEntryPtr vol, const std::string& pathText) {
    CatEntryPtr d = NewEntry(k.heap);
    SetComment(k.heap, *d, pathText);
    d->Parent = vol;
    CatEntryPtr* link = &vol->FirstChild;
    while (*link) link = &(*link)->Next;
    *link = d;
    return d;
  }
  CatEntryPtr File(CatEntryPtr dir, const std::string& name, double size = 100,
                   int16_t date = 0, uint8_t attr = kAttrArchive, const std::string& comment = "") {
    CatEntryPtr f = NewEntry(k.heap);
    f->Name.assign(name);
    f->Size = size;
    f->Date = date;
    f->Attr = attr;
    if (!comment.empty()) SetComment(k.heap, *f, comment);
    InsertSorted(f, dir);
    return f;
  }
  CatEntryPtr Subdir(CatEntryPtr dir, const std::string& name) {
    return File(dir, name, -1, 0, kAttrDirectory);
  }
  // One volume "BIG:" holding n files F0001.TXT.. in its root directory.
  std::vector<CatEntryPtr> Files(int n, const std::string& vol = "BIG:") {
    CatEntryPtr d = Dir(Volume(vol), vol);
    std::vector<CatEntryPtr> out;
    for (int i = 1; i <= n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%04d.TXT", i);
      out.push_back(File(d, name));
    }
    return out;
  }
};

inline void MarkDeleted(CatEntryPtr e) { e->Name.assign(kDeletedMarker); }
