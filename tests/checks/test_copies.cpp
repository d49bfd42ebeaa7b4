// Copies by hash: files known by the hash of their content where they have
// one (whatever their names), by real name and size where they have none.
#include <gtest/gtest.h>

#include "catalog/facts.h"
#include "checks/copies.h"
#include "catalog/catfile_util.h"

TEST(CopiesByHash, TheContentDecidesWhereThereIsAHash) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, "X.KDB");
  std::vector<CopyFile> files;
  auto file = [&](CatEntryPtr node, CatEntryPtr vol, const char* name, const char* real, const char* digest) {
    CatEntryPtr e = Append(k, node, name, 0x20, 100, 0);
    EntryFacts& f = FactsFor(e);
    f.name = real;
    f.size = 100;
    if (*digest) f.hashes.push_back({"xxh128", digest});
    files.push_back({e, vol});
  };
  CatEntryPtr a = Append(k, k.cat.Root, "A:", 0x18), b = Append(k, k.cat.Root, "B:", 0x18);
  CatEntryPtr na = Append(k, a, "", 0, 0, 0, "A:"), nb = Append(k, b, "", 0, 0, 0, "B:");
  file(na, a, "IMG_0001.JPG", "IMG_0001.jpg", "h1");
  file(nb, b, "HOLIDA~1.JPG", "Holiday beach.jpg", "h1");   // renamed copy
  file(na, a, "REPORT.PDF", "Report.pdf", "h2");
  file(nb, b, "REPORT.PDF", "report.PDF", "h3");           // same name, other content
  file(na, a, "BOTH.BIN", "both.bin", "h4");
  FactsFor(files.back().e).hashes.insert(FactsFor(files.back().e).hashes.begin(), {"sha256", "s4"});
  file(nb, b, "OTHER.BIN", "other.bin", "h4");                // the XXH3-128 hash decides
  file(na, a, "NOTES.TXT", "notes.txt", "");
  file(nb, b, "NOTES.TXT", "Notes.TXT", "");               // no hashes: the name, case-blind
  const std::vector<uint32_t> byHash = CountCopies(k.cat, files, CopyKey::Hash);
  EXPECT_EQ(byHash, (std::vector<uint32_t>{2, 2, 1, 1, 2, 2, 2, 2}));
  const std::vector<uint32_t> byName = CountCopies(k.cat, files, CopyKey::NameSize);
  EXPECT_EQ(byName, (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2}));
}
