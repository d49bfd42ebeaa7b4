#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalog/facts.h"
#include "catalog/tree.h"
#include "run/kivol.h"

namespace {

CatEntryPtr Add(Kivol& k, CatEntryPtr parent, const std::string& name, const char* comment = nullptr) {
  CatEntryPtr e = NewEntry(k.heap);
  e->Name.assign(name);
  if (comment) e->Comment = NewComment(k.heap, comment);
  InsertSorted(e, parent);
  return e;
}

// A catalog file that answers for the node it was made for, and counts
// what it was asked.
struct CountingBacking : CatalogBacking {
  CatEntryPtr node;
  std::vector<uint32_t> asked;
  bool LoadFacts(CatEntryPtr dirNode) override {
    asked.push_back(dirNode.Index());
    if (dirNode != node) return false;
    FactsFor(dirNode).name = "Fotos/2020";
    CatEntryPtr first = dirNode->FirstChild;
    FactsFor(first).name = "桜の花_00.jpg";  // only the first entry is known to the file
    return true;
  }
};

struct Catalog {
  Kivol k;
  CatEntryPtr vol, node, a, b;
  Catalog() {
    ResetCatalog(k.cat, k.heap, "X.KDB");
    vol = Add(k, k.cat.Root, "V:");
    node = Add(k, vol, "", "V:\\FOTOS\\2020");
    a = Add(k, node, "____00~1.JPG");
    b = Add(k, node, "____00~2.JPG");
  }
};

}  // namespace

TEST(CatalogFacts, GoWithTheirEntryAndNeverReachTheNextOneInItsPlace) {
  Catalog c;
  FactsFor(c.a).name = "kept";
  VolumeFactsFor(c.vol).identity = "serial 1234";
  SetStoreKey(c.node, 42);
  const uint32_t slotA = c.a.Index(), slotVol = c.vol.Index(), slotNode = c.node.Index();
  FreeSubtree(c.k.heap, c.vol);
  EXPECT_EQ(FactsInMemory(c.a), nullptr);

  // Freed slots are handed out again: what they get must be new.
  std::vector<CatEntryPtr> fresh;
  for (int i = 0; i < 8; ++i) fresh.push_back(NewEntry(c.k.heap));
  bool reused = false;
  for (CatEntryPtr e : fresh) {
    reused = reused || e.Index() == slotA || e.Index() == slotVol || e.Index() == slotNode;
    EXPECT_EQ(FactsInMemory(e), nullptr);
    EXPECT_EQ(VolumeFactsOf(e), nullptr);
    EXPECT_EQ(StoreKeyOf(e), 0u);
  }
  EXPECT_TRUE(reused);
  for (CatEntryPtr e : fresh) FreeEntry(c.k.heap, e);
}

TEST(CatalogFacts, AreLoadedFromTheCatalogFileANodeAtATimeAndAskedOnce) {
  Catalog c;
  auto backing = std::make_shared<CountingBacking>();
  backing->node = c.node;
  c.k.cat.Backing = backing;

  const EntryFacts* fa = FactsOf(c.k.cat, c.a);
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(fa->name, "桜の花_00.jpg");
  ASSERT_NE(FactsOf(c.k.cat, c.node), nullptr);
  EXPECT_EQ(FactsOf(c.k.cat, c.node)->name, "Fotos/2020");
  // The file knew nothing of b: it is not asked again for the same node.
  EXPECT_EQ(FactsOf(c.k.cat, c.b), nullptr);
  EXPECT_EQ(backing->asked, std::vector<uint32_t>{c.node.Index()});
  // Volumes and entries outside the catalog are never asked for.
  EXPECT_EQ(FactsOf(c.k.cat, c.vol), nullptr);
  CatEntryPtr loose = NewEntry(c.k.heap);
  EXPECT_EQ(FactsOf(c.k.cat, loose), nullptr);
  FreeEntry(c.k.heap, loose);
  EXPECT_EQ(backing->asked.size(), 1u);
}

TEST(CatalogFacts, NoteChangedMarksTheVolumeAndNodeThatHoldAnEntry) {
  Catalog c;
  NoteChanged(c.k.cat, c.a);
  EXPECT_TRUE(c.k.cat.Changes.volumes.count(c.vol.Index()));
  EXPECT_TRUE(c.k.cat.Changes.folders.count(c.node.Index()));
  c.k.cat.Changes.Clear();
  NoteChanged(c.k.cat, c.vol);  // the volume's own comment
  EXPECT_TRUE(c.k.cat.Changes.Has(c.vol));
  EXPECT_TRUE(c.k.cat.Changes.folders.empty());
  c.k.cat.Changes.Clear();
  CatEntryPtr loose = NewEntry(c.k.heap);  // a volume still being read
  NoteChanged(c.k.cat, loose);
  NoteChanged(c.k.cat, c.k.cat.Root);
  EXPECT_TRUE(c.k.cat.Changes.volumes.empty() && c.k.cat.Changes.folders.empty());
  FreeEntry(c.k.heap, loose);
}

TEST(CatalogFacts, FullCommentAndExactSizeStandWhileTheTreeStillShowsThem) {
  Catalog c;
  EntryFacts& f = FactsFor(c.a);
  f.comment = "桜 – Kyoto, Philosopher's Path";
  SetComment(c.k.heap, *c.a, CommentRendering(f.comment));
  EXPECT_EQ(std::string(c.a->Comment->sv()), "? ? Kyoto, Philosopher's Path");
  EXPECT_EQ(CommentUtf8(c.k.cat, c.a), f.comment);
  SetComment(c.k.heap, *c.a, "edited \x81");  // the comment editor's code page 437
  EXPECT_EQ(CommentUtf8(c.k.cat, c.a), "edited ü");

  f.size = (int64_t{1} << 53) + 1;  // a double cannot hold it
  c.a->Size = static_cast<double>(f.size);
  EXPECT_EQ(ExactSize(c.k.cat, c.a), (int64_t{1} << 53) + 1);
  c.a->Size = 12;
  EXPECT_EQ(ExactSize(c.k.cat, c.a), 12);
  c.b->Size = -1;
  EXPECT_EQ(ExactSize(c.k.cat, c.b), -1);
  EXPECT_EQ(CommentRendering(std::string(100, 'x')).size(), 80u);
}

TEST(CatalogFacts, StoreKeysOfManyEntriesSetChangedAndDroppedInAnyOrder) {
  // Keys come and go as volumes are read, written and deleted: every entry
  // answers its own last key, or none, whatever was dropped around it.
  Kivol k;
  ResetCatalog(k.cat, k.heap, "X.KDB");
  std::vector<CatEntryPtr> entries;
  for (int i = 0; i < 5000; ++i) entries.push_back(NewEntry(k.heap));
  std::vector<uint64_t> want(entries.size(), 0);
  std::mt19937 rng(7);
  for (int step = 0; step < 60000; ++step) {
    const size_t i = rng() % entries.size();
    const uint64_t key = rng() % 3 == 0 ? 0 : (uint64_t(rng()) << 20) + 1;  // 0 drops the key
    SetStoreKey(entries[i], key);
    want[i] = key;
    if (step % 7919 == 0) {
      for (size_t j = 0; j < entries.size(); ++j) ASSERT_EQ(StoreKeyOf(entries[j]), want[j]) << step << " " << j;
    }
  }
  for (size_t j = 0; j < entries.size(); ++j) EXPECT_EQ(StoreKeyOf(entries[j]), want[j]) << j;
  for (CatEntryPtr e : entries) FreeEntry(k.heap, e);
  for (CatEntryPtr e : entries) EXPECT_EQ(StoreKeyOf(e), 0u);
}
