/*
 * Feeds ARC byte strings built in memory to ListArchive and checks three things together: whether
 * the chain of members was intact, which names were entered under a directory node, and how many
 * byte reads it took. Member and kEnd build the input; List runs the reader over it and hands back
 * a Listing. Two tests go through ReadArchive instead, one with an archive that cannot be opened
 * and one with the heap at its reserve. The rest compare the catalog with the arc tool's own
 * listing and check block reads on a MemFile. Tests that use the catalog make their own Kivol, so
 * budgets and masks set in one do not reach another.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "diskread/archive.h"
#include "support/reporter.h"
#include "diskread/walk.h"
#include "diskread_test.h"
#include "support/screen_test.h"
#include "cp437/text.h"

namespace {

// Appends the low n bytes of v, least significant first: Le(s, 0x1234, 2) adds 34 then 12. With a
// 32-bit v, n must not exceed 4.
void Le(std::string& s, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One member: a 29-byte header (name field given whole when 13 bytes long)
// followed by `stored` bytes of data.
std::string Member(std::string name, uint32_t stored, int16_t date, int32_t size, uint8_t method = 2) {
  std::string s = "\x1A";
  s.push_back(static_cast<char>(method));
  // Pads a short name with zeros and cuts a longer one, so the field is 13 bytes whatever is
  // passed. The header then adds up to 1 + 1 + 13 + 4 + 2 + 2 + 2 + 4 = 29 bytes, the figure the
  // read counts below rest on.
  name.resize(13, '\0');
  s += name;
  Le(s, stored, 4);
  Le(s, static_cast<uint16_t>(date), 2);
  Le(s, 0x1234, 2);  // time
  Le(s, 0xBEEF, 2);  // CRC
  Le(s, static_cast<uint32_t>(size), 4);
  s += std::string(stored, 'd');
  return s;
}
// The length is given because a plain literal would end at its zero byte and leave the marker
// alone.
const std::string kEnd("\x1A\x00", 2);

struct Listing {
  bool intact;
  std::vector<std::string> names;
  int64_t reads;
};

// A caller that passes nodeOut takes over the node and must free it with FreeSubtree; otherwise it
// is freed here, after its names have been copied out.
Listing List(Kivol& k, const std::string& bytes, CatEntryPtr* nodeOut = nullptr) {
  CatEntryPtr node = NewEntry(k.heap);
  MemFile f(bytes);
  // Braces evaluate their items from left to right, so f.reads is taken after ListArchive has run.
  // A constructor call in parentheses would not promise that order.
  Listing l{ListArchive(k, OnScreen(k), f, node), {}, f.reads};
  l.names = ChildNames(node);
  if (nodeOut) *nodeOut = node;
  else FreeSubtree(k.heap, node);
  return l;
}

}  // namespace

TEST(ArcReader, MembersInNameOrderReadingHeadersOnly) {
  Kivol k;
  // The members are out of name order, and stored and original sizes differ, so that the checks
  // below tell sorting from file order and the original size (1000) from the stored one (300).
  std::string a = Member("C.TXT", 300, DosDate(1991, 2, 3), 1000) +
                  Member("A.COM", 5, DosDate(1989, 12, 31), 7) +
                  Member("B.EXE", 0, 0, 0) + kEnd;
  CatEntryPtr node;
  Listing l = List(k, a, &node);
  EXPECT_TRUE(l.intact);
  EXPECT_EQ(l.names, (std::vector<std::string>{"A.COM", "B.EXE", "C.TXT"}));
  EXPECT_EQ(l.reads, 3 * 29 + 2);  // member data is never read
  auto m = Children(node);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0]->Size, 7);
  EXPECT_EQ(m[0]->Date, DosDate(1989, 12, 31));
  EXPECT_EQ(m[2]->Size, 1000);
  EXPECT_EQ(m[2]->Date, DosDate(1991, 2, 3));
  for (CatEntryPtr e : m) {
    EXPECT_EQ(e->Attr, 0);
    EXPECT_FALSE(e->Comment);
    EXPECT_EQ(e->Parent, node);
  }
  FreeSubtree(k.heap, node);
}

TEST(ArcReader, BrokenChains) {
  std::string first = Member("FIRST.TXT", 10, 0, 10);
  std::string name13 = "ABCDEFGHIJKLM";  // fills the name field, no zero byte
  struct {
    const char* what;
    std::string bytes;
    bool intact;
    std::vector<std::string> names;
    // The count shows where the reader stopped. An attempt that fails at the end counts too: the
    // lone marker byte costs 2, one for the marker and one for the method byte that is not there.
    // A member whose data reaches or passes the end costs its 29 header reads and no more.
    int64_t reads;
  } cases[] = {
      {"bad marker before the second header", first + "\x1B" + Member("SECOND", 0, 0, 0).substr(1) + kEnd,
       false, {"FIRST.TXT"}, 29 + 1},
      {"empty file", "", false, {}, 0},
      {"stored size past the end", Member("BIG.DAT", 5000, 0, 1, 2).substr(0, 29 + 100), false, {"BIG.DAT"}, 29},
      {"no end mark", first, false, {"FIRST.TXT"}, 29},
      {"header cut short by the end", first + Member("CUT.TXT", 0, 0, 0).substr(0, 20), false, {"FIRST.TXT"}, 29 + 21},  // the 21st read fails
      {"13-byte name", Member(name13, 0, 0, 3) + kEnd, true, {"ABCDEFGHIJKL"}, 29 + 2},
      {"end mark first", kEnd + first, true, {}, 2},
      {"a lone marker byte", "\x1A", false, {}, 2},
  };
  for (auto& c : cases) {
    Kivol k;
    Listing l = List(k, c.bytes);
    EXPECT_EQ(l.intact, c.intact) << c.what;
    EXPECT_EQ(l.names, c.names) << c.what;
    EXPECT_EQ(l.reads, c.reads) << c.what;
  }
}

TEST(ArcReader, MasksFilterMembers) {
  Kivol k;
  k.set.def.IncludeActive = true;
  // Blanks all nine slots first, so that *.COM in slot 1 is the only mask at work.
  for (int s = 1; s <= 9; ++s) k.set.def.IncludeList[s] = std::string(12, ' ');
  k.set.def.IncludeList[1] = "*.COM";
  Listing l = List(k, Member("A.TXT", 1, 0, 1) + Member("B.COM", 1, 0, 1) + Member("C.EXE", 1, 0, 1) + kEnd);
  EXPECT_TRUE(l.intact);
  EXPECT_EQ(l.names, (std::vector<std::string>{"B.COM"}));
  // A listing that the masks leave empty is still intact; it must not be taken for a damaged
  // archive.
  l = List(k, Member("A.TXT", 1, 0, 1) + kEnd);
  EXPECT_TRUE(l.intact);
  EXPECT_TRUE(l.names.empty());
}

TEST(ArcReader, MemoryRunningOutBetweenMembersStopsTheRead) {
  Kivol k;
  std::string a;
  for (int i = 0; i < 100; ++i) a += Member("M" + std::to_string(i), 0, 0, i);
  a += kEnd;
  CatEntryPtr node = NewEntry(k.heap);
  // Set once node is allocated, so that node does not take one of the ten entries that fit above
  // the reserve.
  k.heap.budget = k.heap.used + kReadReserve + 10 * kEntryBytes;
  MemFile f(a);
  ListArchive(k, OnScreen(k), f, node);  // must not end the run for want of heap
  EXPECT_TRUE(k.cat.OutOfMemory);
  EXPECT_EQ(ChildNames(node).size(), 10u);
  EXPECT_LE(MemAvail(k.heap), kReadReserve);
  FreeSubtree(k.heap, node);
}

TEST(ReadArchive, UnopenableArchiveIsMarkedCorrupted) {
  Kivol k;
  CatEntryPtr vol = NewEntry(k.heap);
  CatEntryPtr dir = AddChild(k, vol, "", "\\SUB");
  CatEntryPtr arc = AddChild(k, dir, "NOSUCH~1.ARC");
  ReadArchive(k, OnScreen(k), vol, "\\SUB", arc);
  EXPECT_EQ(CommentText(*arc), kCorruptedArchive);
  // The archive gets its directory node, in front of \SUB, even though nothing could be read from
  // it.
  EXPECT_EQ(DirPaths(vol), (std::vector<std::string>{"\\SUB\\NOSUCH~1.ARC", "\\SUB"}));
  EXPECT_EQ(ScrText(k, 15, 24, 43), PadRight("\\SUB\\NOSUCH~1.ARC", 43));
  FreeSubtree(k.heap, vol);
}

TEST(ReadArchive, SkippedSilentlyAtTheReserve) {
  Kivol k;
  CatEntryPtr vol = NewEntry(k.heap);
  CatEntryPtr dir = AddChild(k, vol, "", "");
  CatEntryPtr arc = AddChild(k, dir, "X.ARC");
  // Free memory exactly equal to the reserve already counts as too little: the archive gets
  // neither a directory node nor a mark.
  k.heap.budget = k.heap.used + kReadReserve;
  ReadArchive(k, OnScreen(k), vol, "", arc);
  EXPECT_EQ(DirPaths(vol).size(), 1u);
  EXPECT_FALSE(arc->Comment);
  FreeSubtree(k.heap, vol);
}

// Archives made by the arc tool: one member for each way it stores data.
TEST(ArcReader, ArchivesMadeByArc) {
  if (!HaveTool("arc")) GTEST_SKIP() << "arc is not installed (scripts/deps.sh test)";
  TempDir t;
  // A fixed seed gives the same bytes on every run, so arc faces the same choice of methods each
  // time.
  std::mt19937 rng(7);
  auto byte = [&] { return static_cast<char>(rng() & 0xFF); };
  std::string rnd, packed, squeezed, text;
  for (int i = 0; i < 3000; ++i) rnd += byte();                   // incompressible: stored
  packed = std::string(40, '\0');                                   // runs: packed
  for (int i = 0; i < 200; ++i) packed += byte();
  packed += std::string(300, '\0');
  // Eight a, four b, two c and one d make 15 characters; the modulus of 15 keeps the closing zero
  // byte out.
  const char skew[] = "aaaaaaaabbbbccd";                             // skewed bytes: squeezed
  for (int i = 0; i < 3000; ++i) squeezed += skew[rng() % 15];
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i % 7) + " of some text, the quick brown fox\n";
  WriteHostFile(t.path / "RAND.BIN", rnd);
  WriteHostFile(t.path / "PACK.DAT", packed);
  WriteHostFile(t.path / "SQUEEZE.DAT", squeezed);
  WriteHostFile(t.path / "TEXT.TXT", text);
  std::string cd = "cd '" + t.str() + "' && TZ=UTC ";
  int rc = 0;
  // The TZ=UTC that ends cd covers touch alone, so arc needs its own; both must agree on the zone
  // for the stored date to be the one checked below.
  Shell(cd + "touch -d '1994-03-15 10:00:00' RAND.BIN PACK.DAT SQUEEZE.DAT TEXT.TXT && "
      "TZ=UTC arc a T.ARC TEXT.TXT RAND.BIN SQUEEZE.DAT PACK.DAT >/dev/null 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  std::string listing = Shell(cd + "arc v T.ARC", &rc);
  ASSERT_EQ(rc, 0);

  // arc's own listing: name, length and stowage of every member.
  std::vector<std::string> names;
  std::vector<double> lengths;
  std::string stowages;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string name, stow;
    double len;
    // Lines whose second word is not a number, such as headings, drop out here; the totals line
    // can parse like a member and is left out by name.
    if (!(ls >> name >> len >> stow) || name == "Total") continue;
    names.push_back(name);
    lengths.push_back(len);
    stowages += stow + " ";
  }
  // Makes sure arc really used each method on these inputs; otherwise the checks below would cover
  // fewer kinds of member than intended.
  for (const char* s : {"--", "Packed", "Squeezed", "Crunched"})
    EXPECT_NE(stowages.find(s), std::string::npos) << s << " missing from:\n" << listing;

  Kivol k;
  CatEntryPtr node;
  Listing l = List(k, ReadHostFile(t.path / "T.ARC"), &node);
  EXPECT_TRUE(l.intact);
  EXPECT_EQ(l.names, names);  // arc lists in name order too
  auto m = Children(node);
  ASSERT_EQ(m.size(), lengths.size());
  for (size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(m[i]->Size, lengths[i]) << names[i];
    EXPECT_EQ(m[i]->Date, DosDate(1994, 3, 15)) << names[i];
  }
  // Four members and the end mark come to 4 * 29 + 2 = 118 reads. The bound of 148 leaves some
  // room, yet reading through RAND.BIN's data, about 3000 bytes, would break it.
  EXPECT_LT(l.reads, 5 * 29 + 2 + 1);  // headers only
  FreeSubtree(k.heap, node);
}

// A request past the end gives what is left: 100 bytes from position 3 of 7 yield 4. At the end,
// or for a length of 0, nothing is read and the position stays, so after {2, 0} the next byte is
// still 'c'.
TEST(ByteFileRead, BlocksThroughReadByteStopAtTheEnd) {
  struct {
    int64_t pos, n;
    std::string want;
  } cases[] = {{0, 4, "abcd"}, {3, 100, "defg"}, {7, 5, ""}, {2, 0, ""}};
  for (auto& c : cases) {
    MemFile f("abcdefg");
    f.Seek(c.pos);
    char buf[128] = {};
    int64_t got = f.Read(buf, c.n);
    EXPECT_EQ(std::string(buf, size_t(got)), c.want) << c.pos << "+" << c.n;
    // The position has moved past what was read.
    int next = c.pos + got < 7 ? "abcdefg"[c.pos + got] : -1;
    EXPECT_EQ(f.ReadByte(), next) << c.pos << "+" << c.n;
  }
}
