/*
 * Checks where catalog entries land among their siblings, how they are found by name or path text,
 * and how their memory is charged and given back. The tests grow a small tree with a helper that
 * inserts under a parent, then read the order back through the FirstChild and Next links.
 * ResetCatalog has to run before Root can serve as a parent. Freeing is proved by the heap's
 * budget: MemAvail must rise by exactly the bytes of the entries and comments released.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/tree.h"
#include "dos/runerror.h"
#include "run/kivol.h"
#include "support/screen_test.h"

namespace {

// The name is set before InsertSorted, which needs it to pick the place. A null comment leaves the
// entry without one; an empty string still allocates one.
CatEntryPtr Add(Kivol& k, CatEntryPtr parent, const std::string& name, const char* comment = nullptr) {
  CatEntryPtr e = NewEntry(k.heap);
  e->Name.assign(name);
  if (comment) e->Comment = NewComment(k.heap, comment);
  InsertSorted(e, parent);
  return e;
}

std::vector<std::string> Names(CatEntryPtr parent) {
  std::vector<std::string> v;
  for (CatEntryPtr c = parent->FirstChild; c; c = c->Next) v.emplace_back(c->Name.sv());
  return v;
}

}  // namespace

// Bytes compare as unsigned: "A" (0x41) comes before "a" (0x61), and 0x82 goes last, where a
// signed comparison would put it first. A prefix precedes the longer name, so "A" stands before
// "AB".
TEST(CatalogTree, InsertSortedOrdersBytewiseAndPutsEqualNamesFirst) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr vol = Add(k, k.cat.Root, "V:");
  CatEntryPtr b1 = Add(k, vol, "B");
  Add(k, vol, "A");
  Add(k, vol, "C");
  CatEntryPtr b2 = Add(k, vol, "B");
  Add(k, vol, "a");
  Add(k, vol, "AB");
  Add(k, vol, "\x82");
  EXPECT_EQ(Names(vol), (std::vector<std::string>{"A", "AB", "B", "B", "C", "a", "\x82"}));
  EXPECT_EQ(b2->Next, b1);  // the newer B stands before the older
  EXPECT_EQ(b1->Parent, vol);
}

// Empty names are all equal, so the rule that a newer equal goes first turns the three directories
// around.
TEST(CatalogTree, EmptyNamesGoInReverseOrderOfInsertion) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr vol = Add(k, k.cat.Root, "V:");
  CatEntryPtr d1 = Add(k, vol, "", "V:");
  CatEntryPtr d2 = Add(k, vol, "", "V:\\A");
  CatEntryPtr d3 = Add(k, vol, "", "V:\\B");
  EXPECT_EQ(vol->FirstChild, d3);
  EXPECT_EQ(d3->Next, d2);
  EXPECT_EQ(d2->Next, d1);
  EXPECT_EQ(d1->Next, nullptr);
}

TEST(CatalogTree, FindChildIsExact) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr vol = Add(k, k.cat.Root, "DISK7:");
  EXPECT_EQ(FindChild("DISK7:", k.cat.Root), vol);
  EXPECT_EQ(FindChild("disk7:", k.cat.Root), nullptr);
  EXPECT_EQ(FindChild("DISK7", k.cat.Root), nullptr);
}

// A volume's own text finds the nameless directory below it, not the volume entry. "C:\TOOLS:"
// holds two colons, so cutting a path at its first colon would miss the volume.
TEST(CatalogTree, FindDirectoryByPathText) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr d7 = Add(k, k.cat.Root, "DISK7:");
  CatEntryPtr top = Add(k, d7, "", "DISK7:");
  CatEntryPtr util = Add(k, d7, "", "DISK7:\\UTIL");
  CatEntryPtr tools = Add(k, k.cat.Root, "C:\\TOOLS:");
  CatEntryPtr sub = Add(k, tools, "", "C:\\TOOLS:\\SUB");
  EXPECT_EQ(FindDirectory(k.cat, "DISK7:\\UTIL"), util);
  EXPECT_EQ(FindDirectory(k.cat, "DISK7:"), top);
  EXPECT_EQ(FindDirectory(k.cat, "DISK7:\\UTI"), nullptr);
  EXPECT_EQ(FindDirectory(k.cat, "no colon"), nullptr);
  EXPECT_EQ(FindDirectory(k.cat, "C:\\TOOLS:\\SUB"), sub);
  EXPECT_EQ(FindDirectory(k.cat, "OTHER:\\UTIL"), nullptr);
}

TEST(CatalogTree, FreeSubtreeKeepsSiblingsLinkedAndGivesMemoryBack) {
  // The first, middle and last child are unlinked in turn, as each mends a different link.
  for (int which = 0; which < 3; ++which) {
    Kivol k;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    CatEntryPtr dir = Add(k, k.cat.Root, "D:");
    CatEntryPtr e[3] = {Add(k, dir, "A", "comment"), Add(k, dir, "B"), Add(k, dir, "C")};
    Add(k, e[which], "CHILD", "x");
    int64_t before = MemAvail(k.heap);
    FreeSubtree(k.heap, e[which]);
    std::vector<std::string> expect;
    for (int i = 0; i < 3; ++i)
      if (i != which) expect.push_back(std::string(1, static_cast<char>('A' + i)));
    EXPECT_EQ(Names(dir), expect) << which;
    // The entry and its CHILD make two entries, and CHILD has a comment. Only A has one of its
    // own, so which == 0 gives back two comments, the others one.
    int64_t freed = kEntryBytes * 2 + kCommentBytes * (which == 0 ? 2 : 1);
    EXPECT_EQ(MemAvail(k.heap) - before, freed) << which;
  }
  Kivol k;  // an entry without a parent is only freed
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  int64_t before = MemAvail(k.heap);
  CatEntryPtr loose = NewEntry(k.heap);
  FreeSubtree(k.heap, loose);
  EXPECT_EQ(MemAvail(k.heap), before);
}

TEST(CatalogTree, ResetCatalogLeavesOneEmptyRoot) {
  Kivol k;
  k.set.def.DefaultCatalog = "MY.CAT";
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  for (int v = 0; v < 50; ++v) {
    CatEntryPtr vol = Add(k, k.cat.Root, "V" + std::to_string(v) + ":");
    Add(k, Add(k, vol, "", "V:"), "F", "c");
  }
  k.cat.CatalogChanged = true;
  k.cat.OutOfMemory = true;
  k.cat.CatalogFileName = "OTHER";
  // A reset catalog still pays for the root and its comment, which costs kCommentBytes though its
  // text is empty.
  int64_t empty = k.heap.budget - kEntryBytes - kCommentBytes;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  EXPECT_EQ(k.cat.Root->FirstChild, nullptr);
  EXPECT_EQ(k.cat.Root->Name.sv(), "root");
  EXPECT_TRUE(k.cat.Root->Comment);
  EXPECT_EQ(CommentText(*k.cat.Root), "");
  EXPECT_EQ(k.cat.CatalogFileName, "MY.CAT");
  EXPECT_FALSE(k.cat.CatalogChanged);
  EXPECT_FALSE(k.cat.OutOfMemory);
  EXPECT_EQ(MemAvail(k.heap), empty);
}

TEST(CatalogTree, SizesHoldWholeNumbersBeyond32Bits) {
  Kivol k;
  CatEntryPtr e = NewEntry(k.heap);
  e->Size = 549755813888.0 + 1;  // 2^39 + 1
  EXPECT_EQ(static_cast<long long>(e->Size), 549755813889LL);
  FreeEntry(k.heap, e);
}

TEST(CatalogTree, EntryBeyondTheBudgetIsHeapOverflow) {
  Kivol k;
  // Room for two entries but not three, which holds while an entry takes 34 to 50 bytes.
  k.heap.budget = 100;
  CatEntryPtr a = NewEntry(k.heap);
  CatEntryPtr b = NewEntry(k.heap);
  try {
    NewEntry(k.heap);
    FAIL() << "no run-time error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code, 203);
  }
  FreeEntry(k.heap, a);
  FreeEntry(k.heap, b);
  // The refused third entry must not have been charged, or less than 100 would be left here.
  EXPECT_EQ(MemAvail(k.heap), 100);
}
