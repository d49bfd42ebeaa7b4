// Database catalogs in tests: written from a tree, read into a fresh run,
// and looked into with SQL.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "catalog/catfile_util.h"
#include "catalog/db_store.h"
#include "catalog/facts.h"
#include "catalog/sqlite_db.h"
#include "catalog/store.h"

// Reads the catalog file at path into k's new catalog as the Read box does.
inline CatalogReadReport ReadCatalogInto(Kivol& k, const std::string& path) {
  ResetCatalog(k.cat, k.heap, path);
  k.cat.CatalogIOError = false;
  k.cat.OutOfMemory = false;
  std::unique_ptr<CatalogSource> src = OpenCatalogFile(path);
  if (!src) {
    k.cat.CatalogIOError = true;
    return {};
  }
  k.cat.ReadStamp = src->Stamp();
  return src->Read(k.cat, k.heap, Quiet());
}

// The first value of sql on the database at path, as text ("" for none).
inline std::string SqlValue(const std::string& path, const std::string& sql) {
  SqlDb db;
  if (!db.Open(path, true, false, 1000)) return "<no database>";
  SqlStmt st(db, sql);
  if (!st.Row()) return st.failed ? "<failed>" : "";
  return std::string(st.Bytes(0));
}

inline bool Sql(const std::string& path, const std::string& sql) {
  SqlDb db;
  return db.Open(path, true, false, 1000) && db.Exec(sql.c_str());
}

// Frames a write left in the write-ahead log (the pages it wrote), while a
// reader keeps the log from being folded back into the file.
inline long LogFrames(const std::string& path) {
  struct stat st;
  if (::stat((path + "-wal").c_str(), &st) != 0 || st.st_size < 32) return 0;
  return static_cast<long>((st.st_size - 32) / (16384 + 24));
}

// Every entry's facts as text, in catalog order (loaded on demand).
inline std::string DumpFacts(const Kivol& k) {
  std::string s;
  for (CatEntryPtr v = k.cat.Root->FirstChild; v; v = v->Next) {
    auto line = [&](CatEntryPtr e, int depth) {
      const EntryFacts* f = FactsOf(k.cat, e);
      s += std::string(depth * 2, ' ');
      if (!f) {
        s += "-\n";
        return;
      }
      s += std::to_string(static_cast<int>(f->kind)) + "|" + f->name + "|" + std::to_string(f->size) + "|" +
           std::to_string(f->mtime) + "|" + f->comment + "|" + std::to_string(f->hashes.size()) + "\n";
    };
    line(v, 0);
    if (const VolumeFacts* vf = VolumeFactsOf(v))
      s += "  source " + vf->source + " at " + std::to_string(vf->readAt) + " id " + vf->identity + "\n";
    for (CatEntryPtr d = v->FirstChild; d; d = d->Next) {
      line(d, 1);
      for (CatEntryPtr e = d->FirstChild; e; e = e->Next) line(e, 2);
    }
  }
  return s;
}
