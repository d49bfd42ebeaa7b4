// The database catalog as a store: what it keeps, that it writes only what
// changed, another run's write, newer files refused, damaged and hostile
// files read as damage.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/db_query.h"
#include "catalog/db_util.h"
#include "catalog/name_match.h"
#include "catalog/real_names.h"
#include "media/host_listing.h"

namespace {

// The tree of a text catalog read from bytes, written as a database, read
// back and written as text: the text must be what the tree itself writes.
struct TextThroughDatabase {
  TempDir dir;
  std::string Check(const std::string& textBytes, const std::string& name) {
    Kivol a;
    ReadFromBytes(a, dir, textBytes);
    if (a.cat.CatalogIOError) return "<not a catalog>";
    const std::string want = CatalogBytes(a, dir);
    const std::string db = dir / (name + ".KDB");
    std::filesystem::remove(db);
    if (!WriteCatalogFile(db, a.cat, *a.dos.files)) return "<database write failed>";
    Kivol b;
    ReadCatalogInto(b, db);
    if (b.cat.CatalogIOError || b.cat.OutOfMemory) return "<database read failed>";
    EXPECT_EQ(Dump(b), Dump(a)) << name;
    return CatalogBytes(b, dir) == want ? "same" : "differs";
  }
};

}  // namespace

// Every kind of entry, in the order the file gives: sizes beyond 2^32 and
// 2^40, the extreme dates, an 80-character comment, code page 437 bytes and
// control glyphs, the deleted marker, an empty comment, an archive, an empty
// directory, a volume read from a path.
std::string EveryKind(const TempDir& dir) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  const std::string c80(80, 'C');
  const std::string cp437 = "\x80\x9A\xE1\xFE\xFF \x01\x1A end";
  CatEntryPtr v1 = Append(k, k.cat.Root, "ZED:", 0x18, 1474560.0 * 1024 * 1024, 0, "volume comment");
  CatEntryPtr d1 = Append(k, v1, "", 0, 0, 0, "ZED:");
  Append(k, d1, "B.TXT", 0x21, 4294967297.0, 0x1234);
  Append(k, d1, "A.TXT", 0x27, 1099511627779.0, -32768, c80.c_str());
  Append(k, d1, "SUB", 0x10, -1, 32767, cp437.c_str());
  Append(k, d1, "\xAF" "DELETED" "\xAE", 0x20, 0, 0);
  Append(k, d1, "PACK.ARC", 0x20, 9, 1, "");
  CatEntryPtr arc = Append(k, v1, "", 0, 0, 0, "ZED:\\PACK.ARC");
  Append(k, arc, "MEMBER.C", 0, 77777, 4660);
  Append(k, v1, "", 0, 0, 0, "ZED:\\EMPTY");
  CatEntryPtr v2 = Append(k, k.cat.Root, "C:\\TOOLS:", 0x18, 0, 0);
  CatEntryPtr d2 = Append(k, v2, "", 0, 0, 0, "C:\\TOOLS:");
  Append(k, d2, "X", 0, 0, 0);
  return CatalogBytes(k, dir);
}

TEST(DatabaseCatalog, TextCatalogsComeBackByteForByte) {
  TextThroughDatabase t;
  const std::vector<std::pair<std::string, std::string>> fixtures = {
      {"every kind", EveryKind(t.dir)},
      {"empty", ""},
      {"example",
       "24   362496 0 FFTDISK7:\r\n0        0 0 TTT\r\nDISK7:\\UTIL\r\n32     1234 4660 FTFREADME.TXT\r\n"
       "16       -1 4660 FFFOLD\r\n0        0 0 TFT\r\nDISK7:\r\n33 123456789 -1 TFFBIG.DAT\r\na comment\r\n"},
      // Hand-written: lone entries at the top, a node without its path, odd
      // fields on a node, a size of 1500 read from "1.5E3", a fraction.
      {"hand-written", "1 +1.5E3 3 FFFN\r\n"},
      {"odd node", "24 5 0 FFTV:\r\n7 3 9 FTTODD\r\n32 7 3 FFFA\r\n0 0 0 FFFB\r\n"},
      {"fraction", "24 0.25 0 FFFV:\r\n"},
      {"beyond 2^53", "1 9007199254740993 3 FFFN\r\n"},
      {"attr and dates", "300 2 -1 FTFN\r\n-1 2 3 FFFM\r\n"},
  };
  for (const auto& [name, bytes] : fixtures) EXPECT_EQ(t.Check(bytes, name), "same") << name;

  // The seed catalogs of the text reader's fuzz target too.
  const std::string corpus = std::string(KIVOL_SOURCE_DIR) + "/tests/fuzz/corpus/catalog";
  int seeds = 0;
  for (const auto& f : std::filesystem::directory_iterator(corpus)) {
    const std::string r = t.Check(ReadBytes(f.path()), f.path().filename());
    if (r == "<not a catalog>") continue;
    EXPECT_EQ(r, "same") << f.path();
    ++seeds;
  }
  EXPECT_GT(seeds, 2);
}

TEST(DatabaseCatalog, KeepsWhatTheTextFormatDrops) {
  TempDir dir;
  Kivol k;
  ResetCatalog(k.cat, k.heap, "PHOTOS.KDB");
  CatEntryPtr vol = Append(k, k.cat.Root, "FOTOSTICK:", 0x18, 1e9, 0, "Urlaub 桜");
  EntryFacts& vf = FactsFor(vol);
  vf.kind = EntryKind::Volume;
  vf.name = "Fotostick";
  vf.size = 1000000000;  // a volume's size is its free space
  VolumeFacts& v = VolumeFactsFor(vol);
  v.source = "/media/me/Fotostick";
  v.readAt = 1798991923;
  v.identity = std::string("\x01\x02serial", 8);
  SetComment(k.heap, *vol, CommentRendering("Urlaub 桜"));
  FactsFor(vol).comment = "Urlaub 桜";

  const std::string longDir = std::string(300, 'd');
  CatEntryPtr deep = Append(k, vol, "", 0, 0, 0, "FOTOSTICK:\\DDDDDD~1");
  FactsFor(deep) = {EntryKind::Directory, longDir, kNoSize, kNoTime, {}, {}};
  struct File {
    const char* shortName;
    std::string real;
    int64_t size, mtime;
    std::string comment;
  } files[] = {
      {"____00~1.JPG", "桜の花_00.jpg", 2345678, 1577881234, ""},
      {"______~1.PDF", "ΑΝΤΙΓΡΑΦΟ συμβολαίου.pdf", 77, 1600000001, "σχόλιο"},
      {"__~1.PNG", "🎉 party 🎂.png", (int64_t{1} << 53) + 1, 1700000002, ""},
      {"RECHNU~1.PDF", "Rechnung Januar 2019.pdf", 5, kNoTime, "für Steuer – 2019"},
  };
  for (const File& f : files) {
    CatEntryPtr e = Append(k, deep, f.shortName, 0x20, static_cast<double>(f.size), 0x4A21);
    EntryFacts& ef = FactsFor(e);
    ef = {EntryKind::File, f.real, f.size, f.mtime, {}, {}};
    if (f.mtime != kNoTime) {
      uint16_t d = 0, t = 0;
      DosDateTime(static_cast<time_t>(f.mtime), d, t);
      e->Date = static_cast<int16_t>(d);
    }
    if (!f.comment.empty()) {
      ef.comment = f.comment;
      SetComment(k.heap, *e, CommentRendering(f.comment));
    }
  }
  FactsFor(deep->FirstChild).hashes = {{"xxh128", std::string(16, '\x5A')}, {"sha256", std::string(32, '\x01')}};
  const std::string want = DumpFacts(k), tree = Dump(k);
  const std::string path = dir / "PHOTOS.KDB";
  ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files));

  Kivol back;
  ReadCatalogInto(back, path);
  ASSERT_FALSE(back.cat.CatalogIOError);
  EXPECT_EQ(Dump(back), tree);
  EXPECT_EQ(DumpFacts(back), want);
  RealPaths paths(back.cat);
  EXPECT_EQ(paths.Of(back.cat.Root->FirstChild->FirstChild), longDir);
}

TEST(DatabaseCatalog, LoadedHoldsTheTreeAloneUntilFactsAreAsked) {
  TempDir dir;
  Kivol k;
  ResetCatalog(k.cat, k.heap, "X.KDB");
  for (int v = 0; v < 3; ++v) {
    CatEntryPtr vol = Append(k, k.cat.Root, "V" + std::to_string(v) + ":", 0x18, 0, 0);
    for (int d = 0; d < 4; ++d) {
      CatEntryPtr node = Append(k, vol, "", 0, 0, 0, ("V" + std::to_string(v) + ":\\D" + std::to_string(d)).c_str());
      for (int e = 0; e < 10; ++e) {
        CatEntryPtr f = Append(k, node, "F" + std::to_string(e) + ".TXT", 0x20, e, 0);
        FactsFor(f).name = "file " + std::to_string(e) + ".txt";
      }
    }
  }
  const std::string path = dir / "X.KDB";
  ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files));
  ResetCatalog(k.cat, k.heap, "X.KDB");
  const size_t before = FactsInMemoryCount();
  Kivol back;
  ReadCatalogInto(back, path);
  ASSERT_FALSE(back.cat.CatalogIOError);
  EXPECT_EQ(FactsInMemoryCount(), before + 3);  // the volumes' own
  CatEntryPtr node = back.cat.Root->FirstChild->Next->FirstChild;
  EXPECT_EQ(RealNameOf(back.cat, node->FirstChild->Next), "file 1.txt");
  EXPECT_EQ(FactsInMemoryCount(), before + 3 + 11);  // that node and its ten entries
}

// A catalog of many volumes whose file is read, changed a little and
// written: what the write puts in the log is a few pages, whatever the size
// of the catalog.
struct Written : ::testing::Test {
  TempDir dir;
  std::string path;
  Kivol k;
  void SetUp() override {
    path = dir / "BIG.KDB";
    Kivol w;
    ResetCatalog(w.cat, w.heap, path);
    for (int v = 0; v < 40; ++v) {
      CatEntryPtr vol = Append(w, w.cat.Root, "VOL" + std::to_string(v) + ":", 0x18, 1000, 0);
      for (int d = 0; d < 20; ++d) {
        const std::string p = "VOL" + std::to_string(v) + ":\\DIR" + std::to_string(d);
        CatEntryPtr node = Append(w, vol, "", 0, 0, 0, p.c_str());
        for (int e = 0; e < 30; ++e) {
          CatEntryPtr f = Append(w, node, "FILE" + std::to_string(e) + ".DAT", 0x20, 1000 + e, 0x4A21);
          FactsFor(f).name = "File number " + std::to_string(e) + " of " + p + ".dat";
        }
      }
    }
    ASSERT_TRUE(WriteCatalogFile(path, w.cat, *w.dos.files));
    ReadCatalogInto(k, path);
    ASSERT_FALSE(k.cat.CatalogIOError);
  }
  CatEntryPtr Volume(int n) {
    CatEntryPtr v = k.cat.Root->FirstChild;
    while (n-- > 0) v = v->Next;
    return v;
  }
};

TEST_F(Written, ACommentWritesItsFolderAloneAndComesBack) {
  CatEntryPtr e = Volume(17)->FirstChild->Next->FirstChild;
  NoteChanged(k.cat, e);
  SetComment(k.heap, *e, "scanned \x81");
  const long before = LogFrames(path);
  ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files));
  EXPECT_LT(LogFrames(path) - before, 12);  // the whole catalog is some 100 pages
  EXPECT_TRUE(k.cat.Changes.volumes.empty());
  Kivol back;
  ReadCatalogInto(back, path);
  EXPECT_EQ(Dump(back), Dump(k));
  CatEntryPtr b = back.cat.Root->FirstChild;
  for (int i = 0; i < 17; ++i) b = b->Next;
  EXPECT_EQ(CommentUtf8(back.cat, b->FirstChild->Next->FirstChild), "scanned ü");
  EXPECT_EQ(RealNameOf(back.cat, b->FirstChild->Next->FirstChild->Next), "File number 1 of VOL17:\\DIR1.dat");
}

TEST_F(Written, AnUpdatedVolumeWritesTheFoldersThatDiffer) {
  // The volume read again: the same folders, one file grown in one of them.
  CatEntryPtr old = Volume(3);
  CatEntryPtr again = NewEntry(k.heap);
  again->Name.assign("VOL3:");
  again->Attr = 0x18;
  again->Size = 1000;
  CatEntryPtr lastNode;
  for (CatEntryPtr d = old->FirstChild; d; d = d->Next) {
    CatEntryPtr node = NewEntry(k.heap);
    node->Comment = NewComment(k.heap, CommentText(*d));
    node->Parent = again;
    (lastNode ? lastNode->Next : again->FirstChild) = node;
    lastNode = node;
    FactsFor(node) = *FactsOf(k.cat, d);
    CatEntryPtr last;
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next) {
      CatEntryPtr n = NewEntry(k.heap);
      n->Name = e->Name;
      n->Attr = e->Attr;
      n->Size = e->Size;
      n->Date = e->Date;
      n->Parent = node;
      (last ? last->Next : node->FirstChild) = n;
      last = n;
      FactsFor(n) = *FactsOf(k.cat, e);
    }
  }
  CatEntryPtr grown = again->FirstChild->Next->Next->FirstChild;
  grown->Size = 999999;
  FactsFor(grown).size = 999999;
  const std::string keys = SqlValue(path, "SELECT group_concat(id) FROM dir WHERE id >> 32 = 4");
  FreeSubtree(k.heap, old);
  InsertSorted(again, k.cat.Root);
  const long before = LogFrames(path);
  ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files));
  EXPECT_LT(LogFrames(path) - before, 12);
  EXPECT_EQ(SqlValue(path, "SELECT group_concat(id) FROM dir WHERE id >> 32 = 4"), keys);  // the folders kept
  Kivol back;
  ReadCatalogInto(back, path);
  EXPECT_EQ(Dump(back), Dump(k));
  EXPECT_EQ(SqlValue(path, "SELECT bytes FROM volume WHERE id = 4"), std::to_string(20 * 30 * 1000 + 20 * 435 + 999999 - 1000));
}

TEST_F(Written, ErasedEntriesAndDeletedVolumesGoTheRestStays) {
  CatEntryPtr node = Volume(5)->FirstChild;
  CatEntryPtr gone = node->FirstChild->Next;
  NoteChanged(k.cat, gone);
  FreeSubtree(k.heap, gone);
  FreeSubtree(k.heap, Volume(9));
  ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files));
  EXPECT_EQ(SqlValue(path, "SELECT count(*) FROM volume"), "39");
  EXPECT_EQ(SqlValue(path, "SELECT count(*) FROM dir WHERE id >> 32 = 10"), "0");
  Kivol back;
  ReadCatalogInto(back, path);
  EXPECT_EQ(Dump(back), Dump(k));
  // The facts of the node are still its entries' own, one short.
  CatEntryPtr b = back.cat.Root->FirstChild;
  for (int i = 0; i < 5; ++i) b = b->Next;
  EXPECT_EQ(RealNameOf(back.cat, b->FirstChild->FirstChild->Next), "File number 2 of VOL5:\\DIR0.dat");
  // The name index forgot the erased file and the deleted volume.
  std::vector<std::string> hits;
  NameGlob g("File number 1* of VOL5:\\\\DIR0.dat");
  DbSearch s;
  s.real = &g;
  ASSERT_EQ(SearchDatabase(path, s, [&](const DbEntryView& v) {
              if (v.kind != EntryKind::Volume && g.Matches(v.realName)) hits.emplace_back(v.realName);
            }),
            DbSearchResult::Done);
  std::vector<std::string> want;
  for (int n = 10; n < 20; ++n) want.push_back("File number " + std::to_string(n) + " of VOL5:\\DIR0.dat");
  EXPECT_EQ(hits, want);
  EXPECT_EQ(SqlValue(path, "SELECT count(*) FROM dir_name WHERE dir_name MATCH '\"ol9\" AND \"l9:\"'"), "0");
  EXPECT_EQ(SqlValue(path, "SELECT count(*) FROM dir_name WHERE dir_name MATCH '\"ol8\" AND \"l8:\"'"), "20");
}

TEST_F(Written, AnotherRunsWriteIsToldAndThenReplacedWhole) {
  const FileStamp read = k.cat.ReadStamp;
  EXPECT_FALSE(CatalogChangedSince(read, path));
  // Another run adds a volume.
  {
    Kivol other;
    ReadCatalogInto(other, path);
    CatEntryPtr vol = NewEntry(other.heap);
    vol->Name.assign("THEIRS:");
    vol->Attr = 0x18;
    InsertSorted(vol, other.cat.Root);
    ASSERT_TRUE(WriteCatalogFile(path, other.cat, *other.dos.files));
  }
  EXPECT_TRUE(CatalogChangedSince(read, path));
  // Ours, written after the question's Y: the file is what this run holds.
  CatEntryPtr e = Volume(0)->FirstChild->FirstChild;
  NoteChanged(k.cat, e);
  SetComment(k.heap, *e, "ours");
  ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files));
  Kivol back;
  ReadCatalogInto(back, path);
  EXPECT_EQ(Dump(back), Dump(k));
  EXPECT_EQ(RealNameOf(back.cat, back.cat.Root->FirstChild->FirstChild->FirstChild->Next),
            "File number 1 of VOL0:\\DIR0.dat");
}

// Whether this process holds a lock on the file at path, as the system
// lists them; nullopt where it does not list them.
std::optional<bool> LockedByThisRun(const std::string& path) {
  struct stat st;
  std::ifstream locks("/proc/locks");
  if (::stat(path.c_str(), &st) != 0 || !locks) return std::nullopt;
  const std::string pid = " " + std::to_string(::getpid()) + " ";
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find(pid) != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

// While the catalog is open its reading holds a lock on the file, which
// keeps another run's end from folding the log into the file and removing
// it under this run's next write; the system lets go of a process's locks
// on a file when any descriptor of it is closed, so nothing this run does
// with the catalog may open and close the file apart from the database.
TEST_F(Written, TheCatalogsReadingKeepsItsLockThroughLooksHoldsAndWrites) {
  const std::optional<bool> locked = LockedByThisRun(path);
  if (!locked) GTEST_SKIP() << "the system does not list its locks";
  ASSERT_TRUE(*locked);
  auto comment = [&](const char* text) {
    CatEntryPtr e = Volume(2)->FirstChild->FirstChild;
    NoteChanged(k.cat, e);
    SetComment(k.heap, *e, text);
  };
  std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"store chosen", [&] { (void)StoreFor(path); }},
      {"stamp", [&] { (void)CatalogFileStamp(path); }},
      {"keeps facts", [&] { (void)CatalogKeepsFacts(path); }},
      {"held and let go",
       [&] {
         LockResult r;
         HoldCatalogFile(path, false, std::chrono::seconds(1), r, k.cat.Backing).reset();
       }},
      {"written",
       [&] {
         comment("first");
         ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files));
         k.cat.ReadStamp = CatalogFileStamp(path);  // as the Write box does
       }},
      {"held and written",
       [&] {
         comment("second");
         LockResult r;
         std::unique_ptr<CatalogHold> hold = HoldCatalogFile(path, false, std::chrono::seconds(1), r, k.cat.Backing);
         ASSERT_TRUE(hold);
         EXPECT_FALSE(CatalogChangedSince(k.cat.ReadStamp, path, hold.get()));
         ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files, hold.get()));
       }},
  };
  for (auto& [what, step] : steps) {
    step();
    EXPECT_EQ(LockedByThisRun(path), true) << "after: " << what;
  }
  Kivol back;
  ReadCatalogInto(back, path);
  EXPECT_EQ(CommentUtf8(back.cat, back.cat.Root->FirstChild->Next->Next->FirstChild->FirstChild), "second");
}

// The file removed under the catalog and written anew: the catalog is what
// the new file holds, and the run keeps it as it kept the old one.
TEST_F(Written, AFileMadeAnewUnderTheCatalogKeepsItsLog) {
  std::filesystem::remove(path);
  CatEntryPtr e = Volume(1)->FirstChild->FirstChild;
  NoteChanged(k.cat, e);
  SetComment(k.heap, *e, "anew");
  ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files));
  EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
  EXPECT_TRUE(std::filesystem::exists(path + "-shm"));
  EXPECT_EQ(LockedByThisRun(path).value_or(true), true);
  Kivol back;
  ReadCatalogInto(back, path);
  EXPECT_EQ(Dump(back), Dump(k));
  EXPECT_EQ(RealNameOf(back.cat, back.cat.Root->FirstChild->Next->FirstChild->FirstChild->Next),
            "File number 1 of VOL1:\\DIR0.dat");
}

TEST(DatabaseCatalog, ANewerVersionIsRefusedAndNeverWritten) {
  TempDir dir;
  const std::string path = dir / "NEW.KDB";
  Kivol k;
  ResetCatalog(k.cat, k.heap, path);
  Append(k, k.cat.Root, "V:", 0x18, 0, 0);
  ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files));
  ASSERT_TRUE(Sql(path, "PRAGMA user_version = 2"));
  const std::string bytes = ReadBytes(path);
  Kivol r;
  const CatalogReadReport report = ReadCatalogInto(r, path);
  EXPECT_TRUE(report.newer);
  EXPECT_TRUE(r.cat.CatalogIOError);
  EXPECT_EQ(r.cat.Root->FirstChild, nullptr);
  EXPECT_FALSE(WriteCatalogFile(path, k.cat, *k.dos.files));
  EXPECT_TRUE(k.cat.CatalogIOError);
  EXPECT_EQ(ReadBytes(path), bytes);
  EXPECT_EQ(SearchDatabase(path, DbSearch{}, [](const DbEntryView&) {}), DbSearchResult::Newer);
}

TEST(DatabaseCatalog, DamagedAndHostileFilesReadAsDamage) {
  struct Case {
    const char* what;
    std::string sql;  // done to a good catalog
    bool searched = true;  // a search reads what it spoils
  } cases[] = {
      {"a folder of no volume", "UPDATE dir SET id = id + (100 << 32) WHERE id = (SELECT min(id) FROM dir)"},
      {"a folder without its listing", "DELETE FROM listing WHERE id = (SELECT min(id) FROM listing)"},
      {"a volume's entry empty", "UPDATE volume SET entry = zeroblob(0)"},
      {"a volume's entry as text", "UPDATE volume SET entry = 'x'"},
      {"a listing cut short", "UPDATE listing SET entries = substr(entries, 1, length(entries) - 3)"},
      {"a listing of junk", "UPDATE listing SET entries = randomblob(2000)"},
      {"a name of megabytes", "UPDATE listing SET entries = x'FFFFFF7F' || zeroblob(3000000)"},
      {"a size beyond 64 bits", "UPDATE listing SET entries = x'0141' || x'2000' || x'FFFFFFFFFFFFFFFFFF02'"},
      {"a kind there is none of", "UPDATE listing SET entries = x'0141' || x'2070'"},
      {"an 8.3 name of 13", "UPDATE listing SET entries = x'0141' || x'2001' || x'0D' || zeroblob(13) || x'00'"},
      {"a node that is not an entry", "UPDATE dir SET node = x'01'", false},
      {"the path of a node a number", "UPDATE dir SET short = 5"},
      {"the count of writes gone", "DELETE FROM meta"},
      {"a table more", "CREATE TABLE extra(x)"},
      {"a trigger", "CREATE TRIGGER t AFTER INSERT ON meta BEGIN SELECT 1; END"},
      {"another program's file", "PRAGMA application_id = 7"},
      {"an older version", "PRAGMA user_version = 0"},
      {"the index dropped", "DROP TABLE dir_name"},
  };
  TempDir dir;
  Kivol k;
  ResetCatalog(k.cat, k.heap, "GOOD.KDB");
  CatEntryPtr vol = Append(k, k.cat.Root, "V:", 0x18, 0, 0);
  CatEntryPtr node = Append(k, vol, "", 0, 0, 0, "V:");
  Append(k, node, "A.TXT", 0x20, 1, 0);
  const std::string good = dir / "GOOD.KDB";
  ASSERT_TRUE(WriteCatalogFile(good, k.cat, *k.dos.files));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "BAD.KDB";
    for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(path + tail);
    std::filesystem::copy_file(good, path);
    ASSERT_TRUE(Sql(path, c.sql));
    Kivol r;
    const CatalogReadReport report = ReadCatalogInto(r, path);
    EXPECT_TRUE(r.cat.CatalogIOError);
    EXPECT_EQ(report.newer, false);
    if (c.searched) {
      EXPECT_NE(SearchDatabase(path, DbSearch{}, [](const DbEntryView&) {}), DbSearchResult::Done);
    }
  }
  // Bytes that are no database at all, behind the SQLite header.
  const std::string path = dir / "JUNK.KDB";
  std::string junk = ReadBytes(good);
  for (size_t i = 100; i < junk.size(); i += 7) junk[i] = static_cast<char>(junk[i] ^ 0x5A);
  WriteBytes(path, junk);
  Kivol r;
  ReadCatalogInto(r, path);
  EXPECT_TRUE(r.cat.CatalogIOError);
  // W over it, once the user said Y: a good catalog in its place.
  ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files));
  Kivol back;
  ReadCatalogInto(back, path);
  EXPECT_FALSE(back.cat.CatalogIOError);
  EXPECT_EQ(Dump(back), Dump(k));
}

TEST(DatabaseCatalog, AHoldKeepsOtherRunsWaitingUntilItIsLetGo) {
  TempDir dir;
  const std::string path = dir / "HELD.KDB";
  LockResult r;
  // No file: the hold is the lock file's, and the file appears only when a
  // write puts a whole catalog in place.
  std::unique_ptr<CatalogHold> first = HoldCatalogFile(path, true, std::chrono::seconds(1), r);
  ASSERT_EQ(r, LockResult::Held);
  EXPECT_TRUE(first->created);
  EXPECT_EQ(first->Open(), nullptr);
  std::unique_ptr<CatalogHold> second = HoldCatalogFile(path, true, std::chrono::milliseconds(100), r);
  EXPECT_EQ(r, LockResult::TimedOut);
  EXPECT_EQ(second, nullptr);
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
  first = HoldCatalogFile(path, true, std::chrono::seconds(1), r);
  ASSERT_EQ(r, LockResult::Held);
  Kivol k;
  ResetCatalog(k.cat, k.heap, path);
  Append(k, k.cat.Root, "MINE:", 0x18, 0, 0);
  ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files, first.get()));
  first.reset();
  // A file there: held by its own write lock as well, which another writer
  // of the database waits for.
  second = HoldCatalogFile(path, true, std::chrono::milliseconds(100), r);
  ASSERT_EQ(r, LockResult::Held);
  EXPECT_FALSE(second->created);
  EXPECT_FALSE(Sql(path, "UPDATE meta SET generation = generation + 1"));
  std::unique_ptr<CatalogSource> src = second->Open();
  ASSERT_TRUE(src);
  Kivol again;
  ResetCatalog(again.cat, again.heap, path);
  src->Read(again.cat, again.heap, Quiet());
  ASSERT_TRUE(again.cat.Root->FirstChild);
  EXPECT_EQ(again.cat.Root->FirstChild->Name.sv(), "MINE:");
  second.reset();
  EXPECT_TRUE(Sql(path, "UPDATE meta SET generation = generation + 1"));
}

TEST(DatabaseCatalog, ATreeDeeperThanACatalogIsNotWritten) {
  TempDir dir;
  Kivol k;
  ReadFromBytes(k, dir, "24 0 0 FFTV:\r\n0 0 0 TFT\r\nV:\r\n32 1 1 FFTA\r\n32 1 1 FFFB\r\n");
  ASSERT_FALSE(k.cat.CatalogIOError);
  EXPECT_FALSE(WriteCatalogFile(dir / "DEEP.KDB", k.cat, *k.dos.files));
  EXPECT_FALSE(std::filesystem::exists(dir / "DEEP.KDB"));
}

TEST(DatabaseCatalog, FormatByContentThenByName) {
  TempDir dir;
  Kivol k;
  ResetCatalog(k.cat, k.heap, "");
  Append(k, k.cat.Root, "V:", 0x18, 0, 0);
  struct Case {
    const char* name;
    bool database;
  } cases[] = {{"A.KDB", true}, {"b.kdb", true}, {"C.CAT", false}, {"D", false},
               {"E.KDB.RECOVER", true}, {"F.KDB.RECOVER12", true}, {"G.CAT.RECOVER", false}, {"H.KDBX", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteCatalogFile(dir / c.name, k.cat, *k.dos.files));
    EXPECT_EQ(ReadBytes(dir / c.name).compare(0, 15, kDatabaseHeader) == 0, c.database);
  }
  // A database named like a text catalog stays a database; a text catalog
  // named .KDB stays text; an empty file goes by its name.
  std::filesystem::rename(dir / "A.KDB", dir / "I.CAT");
  std::filesystem::rename(dir / "C.CAT", dir / "J.KDB");
  WriteBytes(dir / "K.KDB", "");
  EXPECT_TRUE(CatalogKeepsFacts(dir / "I.CAT"));
  EXPECT_FALSE(CatalogKeepsFacts(dir / "J.KDB"));
  EXPECT_TRUE(CatalogKeepsFacts(dir / "K.KDB"));
}
