// The database catalog's reader: any bytes. An input that begins with the
// SQLite header is a catalog file: it is read as the Read box reads it,
// every folder's facts are loaded and the file is searched through its
// index; what reads without an error is written as a new database, read
// again, and both are written as text, which must agree byte for byte. Any
// other input is one folder's listing and hashes, decoded with the bounds
// that no file may pass.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "catalog/db_listing.h"
#include "catalog/db_query.h"
#include "catalog/db_store.h"
#include "catalog/facts.h"
#include "catalog/store.h"
#include "catalog/tree.h"
#include "dos/runerror.h"
#include "fuzz_util.h"
#include "run/kivol.h"
#include "support/reporter.h"

namespace {

bool ReadInto(Kivol& k, const std::string& path) {
  ResetCatalog(k.cat, k.heap, path);
  k.cat.CatalogIOError = k.cat.OutOfMemory = false;
  std::unique_ptr<CatalogSource> src = OpenCatalogFile(path);
  if (!src) return false;
  src->Read(k.cat, k.heap, Quiet());
  return !k.cat.CatalogIOError && !k.cat.OutOfMemory;
}

void LoadEveryFact(const Kivol& k) {
  for (CatEntryPtr v = k.cat.Root->FirstChild; v; v = v->Next)
    for (CatEntryPtr d = v->FirstChild; d; d = d->Next)
      for (CatEntryPtr e = d->FirstChild; e; e = e->Next) FactsOf(k.cat, e);
}

void Remove(const std::string& path) {
  std::error_code ec;
  for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(path + tail, ec);
}

// The entries of a listing packed again: what decodes packs into what
// decodes the same and packs alike once more.
std::string Repacked(std::string_view bytes, bool& damaged) {
  ListingReader r(bytes), h(bytes);
  ListedEntry l;
  std::vector<ContentHash> hashes;
  std::string packed;
  int64_t prev = 0, prevDate = 0;
  while (r.Next(l)) {
    char name[12];
    if (ShortNameOf(l, name) > 12) __builtin_trap();
    PackEntry(packed, l, prev, prevDate);
    NextHashes(h, hashes);
  }
  damaged = r.damaged;
  return packed;
}

void Listing(const uint8_t* data, size_t size) {
  bool damaged = false;
  const std::string once = Repacked(std::string_view(reinterpret_cast<const char*>(data), size), damaged);
  const std::string twice = Repacked(once, damaged);
  if (damaged || twice != once) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16 || std::memcmp(data, kDatabaseHeader, 16) != 0) {
    Listing(data, size);
    return 0;
  }
  const std::string dir = ScratchDir();
  Remove(dir + "/IN.KDB");
  const std::string in = PutInput("IN.KDB", data, size);
  const std::string out = dir + "/OUT.KDB";
  Remove(out);
  try {
    NameGlob glob("*a*b*");
    DbSearch s;
    s.real = &glob;
    s.hashes = true;
    SearchDatabase(in, s, [](const DbEntryView&) {});
    Kivol k;
    if (!ReadInto(k, in)) return 0;
    LoadEveryFact(k);
    if (!WriteCatalogFile(dir + "/ONE.CAT", k.cat, *k.dos.files)) __builtin_trap();
    // A tree of the text catalog's depth alone comes from a database: it
    // always fits a new one.
    if (!WriteCatalogFile(out, k.cat, *k.dos.files)) __builtin_trap();
    Kivol again;
    if (!ReadInto(again, out)) __builtin_trap();
    if (!WriteCatalogFile(dir + "/TWO.CAT", again.cat, *again.dos.files)) __builtin_trap();
  } catch (const RunTimeError&) {
    return 0;  // the run would end with its report
  }
  if (FileBytes(dir + "/ONE.CAT") != FileBytes(dir + "/TWO.CAT")) __builtin_trap();
  return 0;
}
