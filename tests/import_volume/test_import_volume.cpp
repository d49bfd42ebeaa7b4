// A listing made a volume: the shape the walk gives a folder (nodes in its
// order, path texts cut at 80), short names whose tails follow the
// listing's order, the masks, attributes, sizes and dates; the facts a
// catalog that keeps them gets; a hash list's digests given by real path.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/facts.h"
#include "import_volume/import_volume.h"
#include "media/host_listing.h"
#include "run/kivol.h"
#include "support/reporter.h"

namespace {

// Listings are flat: an entry belongs to the nearest earlier folder one level up, so the order of
// a test's entries is part of its data. Entry(0, "zeta", true) followed by Entry(1, "inner.txt")
// means zeta/inner.txt.
ImportedEntry Entry(uint32_t depth, std::string name, bool isDir = false, uint64_t size = 0, int64_t mtime = 0) {
  ImportedEntry e;
  e.depth = depth;
  e.name = std::move(name);
  e.isDir = isDir;
  // A file counts as having a size even when that is 0; a test that needs an unknown size clears
  // the flag afterwards.
  e.hasSize = !isDir;
  e.size = size;
  // An mtime of 0 means no time here, so this helper cannot make an entry dated at the epoch
  // itself.
  e.hasTime = mtime != 0;
  e.mtime = mtime;
  return e;
}

// The catalog of a database for the facts: nothing to load from its file.
struct NothingStored : CatalogBacking {
  // False means no facts were found, so the facts a test sees are those put in memory during that
  // test.
  bool LoadFacts(CatEntryPtr) override { return false; }
};

// Builds a volume from a listing in a catalog of its own and keeps the parts the tests look at.
// The destructor's body runs before the members go, so the heap in k is still there when the
// subtree is freed.
struct Built {
  Kivol k;
  RecordingReporter rep;
  CatEntryPtr volume;
  bool ok = false;
  // With facts false the catalog gets no backing and behaves as one that keeps no facts. A small
  // budget brings about a shortage of memory, and setUp changes settings before anything is built.
  explicit Built(const Listing& l, bool facts = false, int64_t budget = kDefaultHeapBudget,
                 const std::function<void(Kivol&)>& setUp = {}) {
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    if (facts) k.cat.Backing = std::make_shared<NothingStored>();
    k.heap.budget = budget;
    // Runs after the defaults and the budget are set and before the volume is built, so masks and
    // reading options set here take effect in the build.
    if (setUp) setUp(k);
    volume = NewEntry(k.heap);
    // The volume is built without being linked into the catalog; a test that needs it there
    // inserts it under the root itself. The second text of the pair comes back as the source in
    // the volume's facts.
    ok = BuildListingVolume(k, rep, l, {"my disk", "/lists/disk.json"}, "DISK:", volume);
  }
  ~Built() { FreeSubtree(k.heap, volume); }
  // The volume's nodes in the catalog's order, each "path: NAME NAME...".
  std::vector<std::string> Nodes() const {
    // The folders are not nested in the catalog: each is a node directly below the volume, its
    // path kept as comment text and its entries as children. The top folder's path is empty, so
    // its line begins with the colon.
    std::vector<std::string> out;
    for (CatEntryPtr n = volume->FirstChild; n; n = n->Next) {
      std::string line = std::string(CommentText(*n)) + ":";
      for (CatEntryPtr e = n->FirstChild; e; e = e->Next) line += " " + std::string(e->Name.sv());
      out.push_back(line);
    }
    return out;
  }
  CatEntryPtr Find(std::string_view path, std::string_view name) const {
    // Takes the first node with this path text and looks no further, so it suits paths short
    // enough not to be cut. Null means that either the node or the entry is missing.
    for (CatEntryPtr n = volume->FirstChild; n; n = n->Next)
      if (CommentText(*n) == path) return FindChild(name, n);
    return nullptr;
  }
};

// Uses the conversion under test's own helper, so the expected date agrees with it in whatever
// time zone the test runs. The time of day is dropped.
uint16_t DateOf(int64_t t) {
  uint16_t date = 0, time = 0;
  DosDateTime(static_cast<time_t>(t), date, time);
  return date;
}

}  // namespace

TEST(ListingVolume, HasTheShapeTheWalkGivesAFolder) {
  // Nested twice below alpha, the real path has 1 + 5 + 41 + 41 = 88 characters, but with short
  // names it has 6 + 9 + 9 = 24. The whole path text expected below shows that the short form is
  // what counts towards 80.
  const std::string longer = "a folder name of forty characters, long!";  // 40
  Listing l;
  l.entries = {
      Entry(0, "zeta", true),
      Entry(1, "inner.txt", false, 5),
      Entry(0, "Long name two.txt", false, 2),  // listed first: the first tail
      Entry(0, "Long name one.txt", false, 1),
      Entry(0, "alpha", true),
      Entry(1, longer, true),
      Entry(2, longer, true),
      Entry(3, "deep.c", false, 7),
      Entry(0, "README", false, 3),
  };
  Built b(l);
  ASSERT_TRUE(b.ok);
  // Nodes as the walk adds them, each in front: the last one entered
  // first; a folder's entries in the order of their short names.
  const std::string cut = ("\\ALPHA\\AFOLDE~1\\AFOLDE~1");
  // Folders are entered by short name, not in listing order: top, ALPHA, its two nested folders,
  // then ZETA. Putting each new node in front turns that round, so ZETA comes first although the
  // listing also began with it.
  EXPECT_EQ(b.Nodes(), (std::vector<std::string>{
                           "\\ZETA: INNER.TXT",
                           cut + ": DEEP.C",
                           "\\ALPHA\\AFOLDE~1: AFOLDE~1",
                           "\\ALPHA: AFOLDE~1",
                           ": ALPHA LONGNA~1.TXT LONGNA~2.TXT README ZETA",
                       }));
  EXPECT_EQ(b.Find("", "LONGNA~1.TXT")->Size, 2);  // "two", listed first
  EXPECT_EQ(b.Find("", "LONGNA~2.TXT")->Size, 1);
  // A folder's size is -1, which keeps it apart from an empty file's 0.
  EXPECT_EQ(b.Find("", "ZETA")->Size, -1);
  EXPECT_EQ(b.volume->Attr, kAttrVolume | kAttrDirectory);
  EXPECT_EQ(b.volume->Name.sv(), "DISK:");
  // The reporter is told the name without its colon, and once for the volume, not once for each
  // folder.
  EXPECT_EQ(b.rep.volumes, std::vector<std::string>{"DISK"});
}

TEST(ListingVolume, PathTextsAreCutAt80AsTheWalkCutsThem) {
  Listing l;
  // Each short name takes 9 characters with its backslash, as in \LEVEL0~1, so twelve levels need
  // 108 and pass the limit of 80.
  for (uint32_t d = 0; d < 12; ++d) l.entries.push_back(Entry(d, "level" + std::to_string(d) + " folder", true));
  l.entries.push_back(Entry(12, "bottom.txt", false, 1));
  Built b(l);
  ASSERT_TRUE(b.ok);
  const std::string path(CommentText(*b.volume->FirstChild));  // the deepest, entered last
  EXPECT_EQ(path.size(), 80u);
  // Three names fill 27 characters and the fourth adds "\LE", so the start of the path is kept and
  // the end is lost.
  EXPECT_EQ(path.substr(0, 30), "\\LEVEL0~1\\LEVEL1~1\\LEVEL2~1\\LE");
  // The four deepest folders need 81, 90, 99 and 108 characters and so share one cut text. Finding
  // the node by its path would be ambiguous, so its position is used. The file still hangs under
  // its own folder's node.
  EXPECT_EQ(FindChild("BOTTOM.TXT", b.volume->FirstChild)->Size, 1);
}

TEST(ListingVolume, AttributesSizesDatesAndMasks) {
  Listing l;
  l.entries = {
      Entry(0, ".hidden", false, 4, 1000000000),
      Entry(0, "a long link", false, 11, 1000000000),  // neither a file nor a folder
      Entry(0, "a long link's file", false, 12),       // the link took the first tail
      Entry(0, "no size or time.dat"),
      Entry(0, "huge.iso", false, 5000000000ull, 2000000000),
      Entry(0, "OLD.BAK", false, 1),
      Entry(0, "KEEP.BAK", true),  // folders are never masked
  };
  // A special entry is left out of the volume but still uses up its short name, which is why the
  // file after it becomes ALONGL~2 below.
  l.entries[1].special = true;
  l.entries[3].hasSize = false;
  // The same listing is built with and without the mask, so a difference in OLD.BAK can come from
  // the mask alone.
  for (bool mask : {false, true}) {
    SCOPED_TRACE(mask ? "excluding *.BAK" : "no masks");
    Built b(l, false, kDefaultHeapBudget, [&](Kivol& k) {
      if (!mask) return;
      k.set.def.ExcludeActive = true;
      // Blanks all nine places first, so that *.BAK in place 1 is the one mask in force.
      for (int s = 1; s <= 9; ++s) k.set.def.ExcludeList[s] = std::string(12, ' ');
      k.set.def.ExcludeList[1] = "*.BAK";
    });
    ASSERT_TRUE(b.ok);
    // The leading dot is dropped from the short name and shows as the hidden attribute instead.
    const CatEntryPtr hidden = b.Find("", "HIDDEN"), none = b.Find("", "NOSIZE~1.DAT"), huge = b.Find("", "HUGE.ISO");
    ASSERT_TRUE(hidden && none && huge);
    EXPECT_EQ(hidden->Attr, kAttrArchive | kAttrHidden);
    EXPECT_FALSE(b.Find("", "ALONGL~1"));
    ASSERT_TRUE(b.Find("", "ALONGL~2"));
    EXPECT_EQ(b.Find("", "ALONGL~2")->Size, 12);
    // An unknown size and time become plain zeros in the entry itself, so there they look the same
    // as an empty file's size and no date.
    EXPECT_EQ(none->Size, 0);
    EXPECT_EQ(none->Date, 0);
    // 5000000000 is above 4294967295, so a size squeezed through 32 bits on the way would show
    // here.
    EXPECT_EQ(huge->Size, 5000000000.0);
    EXPECT_EQ(static_cast<uint16_t>(huge->Date), DateOf(2000000000));
    EXPECT_EQ(static_cast<uint16_t>(hidden->Date), DateOf(1000000000));
    EXPECT_EQ(b.Find("", "OLD.BAK") != nullptr, !mask);
    EXPECT_TRUE(b.Find("", "KEEP.BAK"));
    EXPECT_EQ(b.Find("", "KEEP.BAK")->Attr, kAttrDirectory);
  }
}

TEST(ListingVolume, RealNamesBecomeCommentsWithTheLongNameSetting) {
  Listing l;
  l.entries = {Entry(0, "Résumé final.pdf", false, 1), Entry(0, "SHORT.TXT", false, 1), Entry(0, "lower.txt", false, 1)};
  for (bool longNames : {false, true}) {
    // The setting is the one difference between the two runs; the short names looked up below are
    // the same in both.
    Built b(l, false, kDefaultHeapBudget, [&](Kivol& k) { k.rd.LongNames = longNames; });
    ASSERT_TRUE(b.ok);
    const CatEntryPtr resume = b.Find("", "R_SUM_~1.PDF"), shortName = b.Find("", "SHORT.TXT"),
                      lower = b.Find("", "LOWER.TXT");
    ASSERT_TRUE(resume && shortName && lower);
    // The comment is in the DOS code page, where é is the single byte 82 hex, not the two bytes
    // UTF-8 uses in the listing.
    EXPECT_EQ(CommentText(*resume), longNames ? "R\x82sum\x82 final.pdf" : "");
    EXPECT_EQ(CommentText(*shortName), "");
    EXPECT_EQ(CommentText(*lower), "");  // the 8.3 name but for case
    // One of the three files has a real name that its short name does not already tell, so one is
    // noted, and none with the setting off.
    EXPECT_EQ(b.k.rd.RealNameComments.size(), longNames ? 1u : 0u);
  }
}

TEST(ListingVolume, ACatalogThatKeepsFactsGetsTheListingsOwn) {
  Listing l;
  l.root = "/home/me";
  l.entries = {Entry(0, "Fotos", true, 0, 1600000000), Entry(1, "桜の花 2020.jpg", false, 1ull << 40, 1600000001),
               Entry(0, "plain", false, 3)};
  // Listings carry digests as hexadecimal text and facts as raw bytes: "00ff10" must become the
  // three bytes 00, FF and 10, and the capitals in "ABCD" must be read as well.
  l.entries[1].hashes = {{"sha256", "00ff10"}, {"md5", "ABCD"}};
  l.entries[2].hasTime = false;
  for (bool facts : {false, true}) {
    SCOPED_TRACE(facts ? "a catalog that keeps facts" : "a text catalog");
    Built b(l, facts);
    ASSERT_TRUE(b.ok);
    // The three Japanese characters become an underscore each and the space goes, giving ___2020;
    // its first six characters and the tail make ___202~1.
    const CatEntryPtr photo = b.Find("\\FOTOS", "___202~1.JPG"), plain = b.Find("", "PLAIN"), fotos = b.Find("", "FOTOS");
    ASSERT_TRUE(photo && plain && fotos);
    const EntryFacts* f = FactsInMemory(photo);
    if (!facts) {
      // Without a backing the build must leave no facts behind, neither on the entries nor on the
      // volume.
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(FactsInMemory(b.volume), nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, EntryKind::File);
    EXPECT_EQ(f->name, "桜の花 2020.jpg");
    EXPECT_EQ(f->size, int64_t{1} << 40);
    EXPECT_EQ(f->mtime, 1600000001);
    // The length 3 is given because the digest starts with a zero byte, at which a plain literal
    // would end.
    EXPECT_EQ(f->hashes, (std::vector<ContentHash>{{"sha256", std::string("\x00\xff\x10", 3)}, {"md5", "\xab\xcd"}}));
    EXPECT_EQ(FactsInMemory(plain)->mtime, kNoTime);
    EXPECT_EQ(FactsInMemory(fotos)->kind, EntryKind::Directory);
    EXPECT_EQ(FactsInMemory(fotos)->size, kNoSize);
    // The nodes' real paths, below the volume; the volume's name and source.
    EXPECT_EQ(FactsInMemory(b.volume->FirstChild)->name, "Fotos");
    // Fotos was entered last and so comes first; the next node is the top folder, whose real path
    // is empty.
    EXPECT_EQ(FactsInMemory(b.volume->FirstChild->Next)->name, "");
    EXPECT_EQ(FactsInMemory(b.volume)->kind, EntryKind::Volume);
    EXPECT_EQ(FactsInMemory(b.volume)->name, "/home/me");
    ASSERT_NE(VolumeFactsOf(b.volume), nullptr);
    EXPECT_EQ(VolumeFactsOf(b.volume)->source, "/lists/disk.json");
    // The time of reading comes from the clock, so it can only be checked against a moment already
    // past.
    EXPECT_GT(VolumeFactsOf(b.volume)->readAt, 1700000000);
  }
}

TEST(ListingVolume, AShortageOfMemoryIsReportedAndTheVolumeNotTaken) {
  Listing l;
  // 2000 entries against a budget of 20000 leave ten for each, too little for an entry with its
  // name, so the build must run out partway.
  for (int i = 0; i < 2000; ++i) l.entries.push_back(Entry(0, "file " + std::to_string(i) + ".txt", false, 1));
  Built b(l, false, 20000);
  EXPECT_FALSE(b.ok);
  EXPECT_TRUE(b.k.cat.OutOfMemory);
  // Comparing the whole list shows that the shortage is told once, not again for each entry that
  // did not fit.
  EXPECT_EQ(b.rep.messages, std::vector<std::string>{kTooLittleMemory});
}

TEST(ListingVolume, AHashListsDigestsGoToTheFilesByRealPath) {
  Listing listed;
  listed.entries = {Entry(0, "Fotos", true), Entry(1, "a b.jpg", false, 10), Entry(1, "c.jpg", false, 20),
                    Entry(0, "top.txt", false, 30)};
  listed.entries[1].hashes = {{"sha256", "1111"}};
  Built b(listed, true);
  ASSERT_TRUE(b.ok);
  InsertSorted(b.volume, b.k.cat.Root);
  // An archive's members are not a folder's files, whatever their paths.
  CatEntryPtr archive = NewEntry(b.k.heap);
  archive->Comment = NewComment(b.k.heap, "\\TOP.TXT");
  InsertSorted(archive, b.volume);
  FactsFor(archive) = {EntryKind::Archive, "top.txt", kNoSize, kNoTime, {}, {}};
  CatEntryPtr member = NewEntry(b.k.heap);
  member->Name.assign("IN.TXT");
  InsertSorted(member, archive);
  FactsFor(member) = {EntryKind::Member, "in.txt", 1, kNoTime, {}, {}};

  Listing sums;
  // The second top.txt, a folder, gives in.txt the path top.txt/in.txt, the same as the archive
  // member's, to tempt the match.
  sums.entries = {Entry(0, "Fotos", true), Entry(1, "a b.jpg"), Entry(1, "c.jpg", false, 21),
                  Entry(0, "top.txt"), Entry(0, "top.txt", true), Entry(1, "in.txt")};
  // Sizes are compared where the list has one, and here c.jpg alone does: 21 against the volume's
  // 20.
  for (ImportedEntry& e : sums.entries) e.hasSize = e.name == "c.jpg";
  sums.entries[1].hashes = {{"sha256", "2222"}, {"blake3", "3333"}};  // the sha256 replaced, blake3 added
  sums.entries[2].hashes = {{"sha256", "4444"}};  // another size: the file changed since
  sums.entries[3].hashes = {{"md5", "5555"}};
  sums.entries[5].hashes = {{"md5", "6666"}};
  // The real paths; the volume's own name is no part of them.
  const HashesGiven given = GiveHashes(b.k.cat, b.volume, sums);
  // The four files in the list each end in one count: a b.jpg and top.txt are given digests, c.jpg
  // differs in size, and in.txt is not found.
  EXPECT_EQ(given.files, 2u);
  EXPECT_EQ(given.sizeDiffers, 1u);
  EXPECT_EQ(given.notOnVolume, 1u);
  EXPECT_EQ(given.firstMissing, std::vector<std::string>{"top.txt/in.txt"});
  const CatEntryPtr ab = b.Find("\\FOTOS", "AB~1.JPG"), c = b.Find("\\FOTOS", "C.JPG"), top = b.Find("", "TOP.TXT");
  ASSERT_TRUE(ab && c && top);
  // The new sha256 takes the old one's place, so there is still one digest of each kind, with
  // blake3 after it.
  EXPECT_EQ(FactsInMemory(ab)->hashes, (std::vector<ContentHash>{{"sha256", "\x22\x22"}, {"blake3", "\x33\x33"}}));
  EXPECT_TRUE(FactsInMemory(c)->hashes.empty());
  EXPECT_EQ(FactsInMemory(top)->hashes, (std::vector<ContentHash>{{"md5", "\x55\x55"}}));
  EXPECT_TRUE(FactsInMemory(member)->hashes.empty());
  // The nodes changed are noted for the store to write.
  EXPECT_TRUE(b.k.cat.Changes.Has(b.volume));
  EXPECT_TRUE(b.k.cat.Changes.Has(ab->Parent));
  EXPECT_TRUE(b.k.cat.Changes.Has(top->Parent));
}

TEST(ListingVolume, EntriesWithoutRealNamesAreFoundByTheirShortNames) {
  // A volume catalogued before its catalog kept facts: path texts and 8.3
  // names alone.
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  k.cat.Backing = std::make_shared<NothingStored>();
  CatEntryPtr vol = NewEntry(k.heap);
  vol->Name.assign("OLD:");
  InsertSorted(vol, k.cat.Root);
  // These path texts begin with the volume's name, unlike those of a volume built from a listing.
  // The lookup has to get from OLD:\SUB to the listing's SUB.
  for (const char* path : {"OLD:", "OLD:\\SUB"}) {
    CatEntryPtr node = NewEntry(k.heap);
    node->Comment = NewComment(k.heap, path);
    InsertSorted(node, vol);
    CatEntryPtr e = NewEntry(k.heap);
    e->Name.assign("DATA.BIN");
    e->Size = 4;
    InsertSorted(e, node);
  }
  Listing sums;
  // The last name differs from the first in case alone and must not match. The folder SUB gets a
  // digest too in the loop below, yet counts neither as a file given one nor as missing.
  sums.entries = {Entry(0, "DATA.BIN"), Entry(0, "SUB", true), Entry(1, "DATA.BIN"), Entry(0, "data.bin")};
  for (ImportedEntry& e : sums.entries) {
    e.hashes = {{"md5", "77"}};
    // Without sizes the match rests on the names alone, so the entries' size of 4 cannot turn a
    // digest away.
    e.hasSize = false;
  }
  const HashesGiven given = GiveHashes(k.cat, vol, sums);
  EXPECT_EQ(given.files, 2u);
  EXPECT_EQ(given.firstMissing, std::vector<std::string>{"data.bin"});
  // This entry had no facts before the call, so finding some shows that giving a digest also
  // creates them.
  const EntryFacts* f = FactsInMemory(FindChild("DATA.BIN", FindDirectory(k.cat, "OLD:\\SUB")));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->hashes, (std::vector<ContentHash>{{"md5", "\x77"}}));
}
