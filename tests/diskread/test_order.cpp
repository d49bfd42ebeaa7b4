#include <gtest/gtest.h>

#include <random>

#include "diskread/walk.h"
#include "diskread_test.h"

namespace {

// Names drawn from a small pool, so that equal names are common; each entry
// carries its number in Size so that equal names can be told apart.
std::vector<std::pair<std::string, int>> Draw(std::mt19937& rng, int n, const std::vector<std::string>& pool) {
  std::vector<std::pair<std::string, int>> v;
  for (int i = 0; i < n; ++i) v.emplace_back(pool[rng() % pool.size()], i);
  return v;
}

std::vector<std::pair<std::string, int>> Listed(CatEntryPtr parent) {
  std::vector<std::pair<std::string, int>> v;
  for (CatEntryPtr c = parent->FirstChild; c; c = c->Next) {
    EXPECT_EQ(c->Parent, parent);
    v.emplace_back(std::string(c->Name.sv()), static_cast<int>(c->Size));
  }
  return v;
}

CatEntryPtr Make(Kivol& k, const std::pair<std::string, int>& d) {
  CatEntryPtr e = NewEntry(k.heap);
  e->Name.assign(d.first);
  e->Size = d.second;
  return e;
}

}  // namespace

TEST(InsertSortedBatch, SameListAsRepeatedInsertion) {
  const std::vector<std::vector<std::string>> pools = {
      {"A", "B", "AB", "A.TXT", "\xE4", "Z", "a"},
      {""},                       // directory nodes: all the same empty name
      {"", "X", "X", ""},
      // Names that differ only past their eighth byte, a NUL among them.
      {"ABCDEFGH.TXT", "ABCDEFGH.TX", "ABCDEFGH.TXU", "ABCDEFGH", "ABCDEFGH\xE4", std::string("ABCDEFGH\0", 9),
       "ABCDEFGI"},
  };
  std::mt19937 rng(42);
  for (const auto& pool : pools) {
    for (int n : {1, 2, 7, 200}) {
      for (int pre : {0, 5}) {  // into an empty list and into an ordered one
        Kivol k;
        CatEntryPtr one = NewEntry(k.heap), batch = NewEntry(k.heap);
        auto before = Draw(rng, pre, pool);
        for (auto& d : before) {
          InsertSorted(Make(k, d), one);
          InsertSorted(Make(k, d), batch);
        }
        auto items = Draw(rng, n, pool);
        std::vector<CatEntryPtr> entries;
        for (auto& d : items) {
          d.second += 1000;
          InsertSorted(Make(k, d), one);
          entries.push_back(Make(k, d));
        }
        InsertSortedBatch(k, entries, batch);
        EXPECT_EQ(Listed(one), Listed(batch)) << "pool of " << pool.size() << ", n=" << n << ", pre=" << pre;
        FreeSubtree(k.heap, one);
        FreeSubtree(k.heap, batch);
      }
    }
  }
}

TEST(InsertSortedBatch, UnorderedListTakesEntriesOneByOne) {
  Kivol k;
  CatEntryPtr one = NewEntry(k.heap), batch = NewEntry(k.heap);
  // A list out of order (as a sort of the View screen may leave it).
  for (CatEntryPtr p : {one, batch}) {
    for (const char* n : {"M", "C", "X"}) {
      CatEntryPtr e = NewEntry(k.heap);
      e->Name.assign(n);
      e->Next = p->FirstChild;
      e->Parent = p;
      p->FirstChild = e;
    }
  }
  std::vector<CatEntryPtr> entries;
  for (const char* n : {"D", "A", "Y"}) {
    CatEntryPtr e = NewEntry(k.heap);
    e->Name.assign(n);
    InsertSorted(Make(k, {n, 0}), one);
    entries.push_back(e);
  }
  InsertSortedBatch(k, entries, batch);
  EXPECT_EQ(Listed(one), Listed(batch));
  FreeSubtree(k.heap, one);
  FreeSubtree(k.heap, batch);
}
