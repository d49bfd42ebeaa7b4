// Building, dumping, writing and reading catalogs in tests.
#pragma once
#include <cstdio>
#include <string>

#include "catalog/text_store.h"
#include "support/reporter.h"
#include "catalog/tree.h"
#include "files/textfile.h"
#include "run/kivol.h"
#include "support/tempdir.h"

// Appends an entry at the end of parent's child list (file order, not name order).
inline CatEntryPtr Append(Kivol& k, CatEntryPtr parent, const std::string& name, int attr = 0,
                          double size = 0, int date = 0, const char* comment = nullptr) {
  CatEntryPtr e = NewEntry(k.heap);
  e->Name.assign(name);
  e->Attr = static_cast<uint8_t>(attr);
  e->Size = size;
  e->Date = static_cast<int16_t>(date);
  if (comment) e->Comment = NewComment(k.heap, comment);
  e->Parent = parent;
  CatEntryPtr* link = &parent->FirstChild;
  while (*link) link = &(*link)->Next;
  *link = e;
  return e;
}

// One line an entry, indented by depth: name|attr|size|date|comment (or # for none).
inline void DumpInto(CatEntryPtr parent, int depth, std::string& out) {
  for (CatEntryPtr c = parent->FirstChild; c; c = c->Next) {
    char num[400];
    std::snprintf(num, sizeof num, "%.0f", c->Size);
    out += std::string(depth * 2, ' ') + std::string(c->Name.sv()) + "|" + std::to_string(c->Attr) +
           "|" + num + "|" + std::to_string(c->Date) + "|" +
           (c->Comment ? std::string(c->Comment->sv()) : std::string("#")) + "\n";
    if (c->Parent != parent) out += "BAD PARENT\n";
    DumpInto(c, depth + 1, out);
  }
}
inline std::string Dump(const Kivol& k) {
  std::string s;
  DumpInto(k.cat.Root, 0, s);
  return s;
}

// The file the writer makes of the catalog.
inline std::string CatalogBytes(Kivol& k, const TempDir& dir) {
  std::string f = dir / "OUT.CAT";
  if (!WriteCatalogFile(f, k.cat, *k.dos.files)) return "<write failed>";
  return ReadBytes(f);
}

// Reads bytes as a catalog file into a new catalog (flags cleared first),
// bufferSize bytes at a time.
inline void ReadFromBytes(Kivol& k, const TempDir& dir, const std::string& bytes,
                          size_t bufferSize = kTextReadBuffer) {
  std::string f = dir / "IN.CAT";
  WriteBytes(f, bytes);
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  k.cat.CatalogIOError = false;
  k.cat.OutOfMemory = false;
  TextReader r;
  r.bufferSize = bufferSize;
  if (!OpenTextRead(r, f)) { k.cat.CatalogIOError = true; return; }
  ReadTextCatalog(k.cat, k.heap, r, OnScreen(k));
}
