// UDF images read as drives: images of every revision written by the tests'
// own writer, bridge discs made by genisoimage and empty file systems made
// by mkudffs, compared entry by entry with `7z l -slt` (which reads the
// physical partitions of UDF) and, for the partitions it cannot read, with
// the physical twin of the same tree; hostile images give device errors,
// never a crash or a hang.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "shell/config.h"
#include "dos/dos.h"
#include "media/medium.h"
#include "media/shortname.h"
#include "media/udf_image.h"
#include "support/udf_writer.h"
#include "support/dos_util.h"

namespace {

namespace uw = udf_writer;

// Wraps a path in single quotes so the shell takes its spaces as they are. A single quote inside s
// is not escaped, so the path must not hold one.
std::string Q(const std::string& s) { return "'" + s + "'"; }
// A macro and not a function because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test body would run on.
#define NEED_7Z() \
  if (!HaveTool("7z")) GTEST_SKIP() << "7z is not installed (p7zip-full)"

// 5,368,709,243 bytes: more than 32 bits can count, and 123 past a block boundary, so the last
// block is only partly filled.
const uint64_t kBig = (5ull << 30) + 123;  // the sparse file: over 4 GiB

// The tree the writer's images hold: nested folders, names in 8-bit and
// 16-bit compressed Unicode (Japanese, Greek, an emoji beyond the 16-bit
// plane), names equal but for case, an empty file, a hidden one, times in
// other zones, and a sparse file of over 4 GiB with bytes at its far end.
uw::Node TestTree() {
  // The last field is the zone's offset in minutes. 08:09:10 at -300 is 13:09:10 UTC, which is
  // what both listings must give for the two folders that carry this time.
  uw::Time folder{2005, 6, 7, 8, 9, 10, -300};
  uw::Node big = uw::Node::File("big sparse.bin", "HEAD");
  // The size is raised far beyond the four bytes of content; what lies between "HEAD" and the two
  // pieces reads as zeros. "END" is three bytes placed at kBig - 3, so the file ends exactly with
  // it.
  big.size = kBig;
  big.pieces = {{(4ull << 30) + 1000, "MARK"}, {kBig - 3, "END"}};
  uw::Node hidden = uw::Node::File("hidden.sys", "h");
  hidden.hidden = true;
  // The sparse file must stay the last child of the root: one test changes it through kids.back()
  // and another drops it with pop_back().
  return uw::Node::Dir(
      "", {uw::Node::File("readme.txt", "hello\n"),
           uw::Node::Dir("Sub Dir",
                         {uw::Node::File("inner file.txt", "inner", {2019, 11, 30, 23, 59, 58, 60}),
                          uw::Node::Dir("deeper",
                                        {uw::Node::File("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.doc", "nihon"),
                                         uw::Node::File("\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac.txt",
                                                        "greek"),
                                         uw::Node::File("smile \xf0\x9f\x98\x80.txt", "emoji"),
                                         uw::Node::Dir("deepest", {uw::Node::File("leaf.bin", std::string(5000, 'l'))})},
                                        folder)},
                         folder),
           uw::Node::File("A long file name.text", std::string(3000, 'a')),
           uw::Node::File("Case.txt", "C"), uw::Node::File("case.txt", "c!"), uw::Node::File("empty.dat", ""),
           uw::Node::File("caf\xc3\xa9 cr\xc3\xa8me.txt", "latin-1 in 8 bits"), hidden, big});
}

struct Item {
  std::string name;
  int64_t size;      // -1 for a folder
  std::string when;  // "YYYY-MM-DD HH:MM:SS" in UTC, seconds even as DOS keeps them
  // The order looks at the name alone while equality compares every field. A multiset can
  // therefore be searched by name with a dummy size and time, and comparing two Trees still
  // catches a wrong size or date.
  bool operator<(const Item& o) const { return name < o.name; }
  bool operator==(const Item& o) const = default;
};
// GoogleTest finds this by its name and argument types and uses it to print an Item when a
// comparison of trees fails.
void PrintTo(const Item& i, std::ostream* os) { *os << "'" << i.name << "' " << i.size << " " << i.when; }
using Tree = std::map<std::string, std::multiset<Item>>;  // "/A/B/" -> entries

// What `7z l -slt` lists of an image, by folder; its times in UTC (7z
// takes the zone's offset of today for every time).
Tree SevenZip(const std::string& img) {
  Tree t;
  // Makes the root exist even when nothing is listed, so an empty file system gives a tree of one
  // empty folder and not an empty map.
  t["/"];
  std::istringstream in(ShOut("TZ=UTC 7z l -slt " + Q(img) + " 2>/dev/null"));
  std::string line, path, when;
  int64_t size = 0;
  // Nothing counts before the line of dashes: the heading above it has a "Path = " line for the
  // archive itself, which would otherwise be taken for an entry.
  bool dir = false, begun = false;
  // An entry's fields follow its Path line, so it can be stored only when the next Path line or
  // the end of the listing is reached. The empty path on the first call means there is nothing to
  // store yet.
  auto flush = [&] {
    if (path.empty()) return;
    size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "/" : "/" + path.substr(0, slash) + "/";
    // For "Sub Dir/deeper" the parent is "/Sub Dir/" and the name "deeper". Without a slash, npos
    // + 1 wraps round to 0 and the whole path is the name.
    t[parent].insert({path.substr(slash + 1), dir ? -1 : size, when});
    // Gives the folder a key of its own, so one with nothing in it still appears in the tree, as
    // Walk makes it appear on the drive's side.
    if (dir) t["/" + path + "/"];
    path.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("----------", 0) == 0) begun = true;
    if (!begun) continue;
    if (line.rfind("Path = ", 0) == 0) {
      flush();
      // Size, kind and time are reset here because a field may be absent or empty for an entry,
      // and the previous entry's value must not carry over.
      path = line.substr(7), size = 0, dir = false, when.clear();
    } else if (line.rfind("Folder = ", 0) == 0) {
      dir = line.substr(9) == "+";
    } else if (line.rfind("Size = ", 0) == 0 && line.size() > 7) {
      // Reached only when something follows "Size = ", since stoll throws on an empty string.
      size = std::stoll(line.substr(7));
    } else if (line.rfind("Modified = ", 0) == 0 && line.size() >= 30) {
      // The prefix is 11 characters and the date and time 19, hence the test for 30; a fraction of
      // a second after them is cut off.
      when = line.substr(11, 19);
      // DOS counts seconds in twos, so 59 becomes 58 here; without this, odd times would differ
      // from the drive's. The zero put back before a single digit keeps the text 19 characters
      // long.
      int sec = std::stoi(when.substr(17, 2)) / 2 * 2;
      when.replace(17, 2, (sec < 10 ? "0" : "") + std::to_string(sec));
    }
  }
  // The last entry has no Path line after it to store it.
  flush();
  return t;
}

// A DOS date and time, which are local, in UTC.
std::string When(uint16_t date, uint16_t time) {
  struct tm t {};
  // DOS years count from 1980 and tm_year from 1900, so 80 is added; DOS months start at 1 and
  // tm_mon at 0. A date of 10819 is 21, 2 and 3 in its fields: 3 February 2001.
  t.tm_year = 80 + (date >> 9), t.tm_mon = ((date >> 5) & 15) - 1, t.tm_mday = date & 31;
  t.tm_hour = time >> 11, t.tm_min = (time >> 5) & 63, t.tm_sec = (time & 31) * 2;
  // Leaves it to mktime to find out whether summer time held on that date; a fixed 0 would shift
  // summer dates by an hour in zones that have it.
  t.tm_isdst = -1;
  // mktime reads the fields in the zone of the test process and gmtime_r writes them out again in
  // UTC, so the result can be compared with 7z's listing in whatever zone the tests run.
  const time_t utc = mktime(&t);
  struct tm u {};
  gmtime_r(&utc, &u);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &u);
  return b;
}

// The drive's tree by real names, with every 8.3 name checked on the way;
// hidden collects the real names of hidden files.
void Walk(Kivol& k, const std::string& path, Tree& t, std::set<std::string>* hidden = nullptr) {
  // The drive's current directory must be the folder that path names when this is called, and it
  // is that folder again on return. The search attribute 0x16 asks for hidden, system and
  // directory entries as well as plain files.
  SearchRec r;
  // Subfolders are gathered first and entered after the search has ended, because entering one
  // changes the current directory that the search runs in.
  std::vector<std::pair<std::string, std::string>> subs;
  std::set<std::string> here;
  // Creates the folder's key before anything is found, so an empty folder is in the tree too.
  auto& items = t[path];
  for (int rc = FindFirst(k.dos, "*.*", 0x16, r); rc == 0; rc = FindNext(k.dos, r)) {
    if (r.name == "." || r.name == "..") continue;
    EXPECT_TRUE(IsValidShortName(r.name)) << r.name;
    EXPECT_TRUE(here.insert(r.name).second) << "twice: " << r.name;
    // With the hidden bit masked out, a folder must have exactly the directory bit (0x10) and a
    // file exactly the read-only bit (0x01): an image cannot be written to.
    EXPECT_EQ(r.attr & ~0x02, (r.attr & 0x10) ? 0x10 : 0x01) << r.name;
    if ((r.attr & 0x02) && hidden) hidden->insert(r.realName);
    items.insert({r.realName, (r.attr & 0x10) ? -1 : int64_t(r.size), When(r.date, r.time)});
    if (r.attr & 0x10) subs.emplace_back(r.name, r.realName);
  }
  // The way down is by 8.3 name, the key in the tree by real name, since real names are what 7z
  // lists.
  for (auto& [dos, real] : subs) {
    ASSERT_EQ(ChangeDir(k.dos, dos), DosErr::Ok) << dos;
    Walk(k, path + real + "/", t, hidden);
    ASSERT_EQ(ChangeDir(k.dos, ".."), DosErr::Ok);
  }
}

// Maps the images as drive D: and records the device errors raised on it. A test that expects a
// good image checks that h.seen is empty; the hostile ones read the code and area of its first
// element.
struct Drive {
  Kivol k;
  HookRecorder h;
  explicit Drive(const std::vector<std::string>& imgs) {
    std::string err;
    // EXPECT and not ASSERT, as GoogleTest's fatal assertions return from the function and cannot
    // be used in a constructor. An image that cannot be mapped thus fails the test, even where
    // errors are expected later on reading it.
    EXPECT_TRUE(MapDrive(k.dos, 'D', imgs, err)) << err;
    h.Install(k);
  }
};

// Reads the image through a Drive of its own, so nothing kept from an earlier image can help it,
// and expects the whole walk to pass without a device error.
Tree DriveTree(const std::string& img, std::set<std::string>* hidden = nullptr) {
  Drive d({img});
  Tree t;
  EXPECT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::Ok);
  Walk(d.k, "/", t, hidden);
  EXPECT_TRUE(d.h.seen.empty());
  return t;
}

// Failures come back as marker texts, so that the caller's comparison shows which of them
// happened. The whole file is held in memory, so the sparse file is read piece by piece in its own
// test.
std::string ReadWhole(Kivol& k, const std::string& name) {
  auto f = OpenByteFile(k.dos, name);
  if (!f) return "<none>";
  std::string s(size_t(f->Size()), '\0');
  return f->Read(s.data(), f->Size()) == f->Size() ? s : "<short>";
}

// The medium in a drive's source, opened afresh, and its volume's identity.
bool IdentityOf(const std::string& img, UdfIdentity& id) {
  struct stat st;
  MediumFault f;
  if (stat(img.c_str(), &st) != 0) return false;
  std::unique_ptr<Medium> m = OpenMedium(img, st, f);
  const UdfIdentity* u = m ? UdfMediumIdentity(*m) : nullptr;
  // Copied out while the medium is still open, so the caller's copy does not depend on m, which is
  // closed on return. When there is no identity, id is left as it was and the result is false.
  if (u) id = *u;
  return u != nullptr;
}

struct Revision {
  const char* name;
  uint16_t number;
};
// The number's hex digits read as the revision: 0x0250 is 2.50, the major part in the high byte
// and the minor part in the low one.
const Revision kRevisions[] = {{"1.02", 0x0102}, {"1.50", 0x0150}, {"2.00", 0x0200},
                               {"2.01", 0x0201}, {"2.50", 0x0250}, {"2.60", 0x0260}};

TEST(UdfImage, EveryRevisionListsAs7zDoes) {
  NEED_7Z();
  TempDir t;
  for (const Revision& r : kRevisions) {
    SCOPED_TRACE(r.name);
    uw::Options o;
    o.revision = r.number;
    o.volumeId = std::string("UDF ") + r.name;
    o.recorded = {2024, 5, 6, 7, 8, 9, 120};
    const std::string img = t / "disc.udf";
    ASSERT_TRUE(uw::Write(img, TestTree(), o));
    struct stat st;
    ASSERT_EQ(stat(img.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes whatever the file system's block size. Under 4 MiB on
    // disk for a tree with a 5 GiB file shows that the holes were not written out.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 4u << 20) << "the image is sparse on disk";
    Tree peer = SevenZip(img);
    // Guards the comparison below: if 7z failed or listed nothing, the tree would have the root
    // alone, and an equally empty drive would pass.
    ASSERT_EQ(peer.size(), 4u);  // the root and three folders
    std::set<std::string> hidden;
    EXPECT_EQ(DriveTree(img, &hidden), peer);
    EXPECT_EQ(hidden, std::set<std::string>{"hidden.sys"});

    // A second mapping, since DriveTree's own drive is gone once it returns.
    Drive d({img});
    ASSERT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::Ok);
    std::string label;
    ASSERT_EQ(LabelSearch(d.k.dos, label), DosErr::Ok);
    // A label is 11 characters, padded with spaces: "UDF 1.02" has 8 and gets 3 more. Seven are
    // added before cutting, which is enough for each name in the table.
    EXPECT_EQ(label, (std::string("UDF ") + r.name + "       ").substr(0, 11));
    EXPECT_EQ(ReadWhole(d.k, "README.TXT"), "hello\n");
    // "Sub Dir" loses its space, so it no longer matches its short form and needs a tail even
    // though six letters would fit.
    ASSERT_EQ(ChangeDir(d.k.dos, "SUBDIR~1\\DEEPER\\DEEPEST"), DosErr::Ok);
    EXPECT_EQ(ReadWhole(d.k, "LEAF.BIN"), std::string(5000, 'l'));

    UdfIdentity id;
    ASSERT_TRUE(IdentityOf(img, id));
    EXPECT_EQ(id.revision, r.number);
    EXPECT_EQ(id.volumeId, o.volumeId);
    EXPECT_EQ(id.logicalVolumeId, o.logicalVolumeId);
    EXPECT_EQ(id.volumeSetId, o.volumeSetId);
    EXPECT_EQ(id.fileSetId, o.fileSetId);
    EXPECT_EQ(id.recorded.year, 2024);
    EXPECT_EQ(id.recorded.second, 9);
    EXPECT_EQ(id.recorded.offsetMinutes, 120);
  }
}

// The sparse file's bytes where the writer put them, across 4 GiB, and
// zeros between; an unrecorded range reads as zeros too.
TEST(UdfImage, ASparseFileOver4GiBReadsAtItsOffsets) {
  TempDir t;
  uw::Node tree = TestTree();
  uw::Node& big = tree.kids.back();
  // 64 MiB from the 1 GiB mark on have no recorded data. The piece "ab" added next ends exactly
  // where this range starts, so one read crosses from recorded bytes into unrecorded ones.
  big.unrecorded = {{1ull << 30, (1ull << 30) + (64 << 20)}};
  big.pieces.push_back({(1ull << 30) - 2, "ab"});
  const std::string img = t / "big.udf";
  ASSERT_TRUE(uw::Write(img, tree, uw::Options()));
  Drive d({img});
  ASSERT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::Ok);
  auto root = ListCurrent(d.k);
  ASSERT_TRUE(root.count("BIGSPA~1.BIN"));
  EXPECT_EQ(root["BIGSPA~1.BIN"].size, kBig);
  auto f = OpenByteFile(d.k.dos, "BIGSPA~1.BIN");
  ASSERT_TRUE(f);
  ASSERT_EQ(uint64_t(f->Size()), kBig);
  struct Case {
    uint64_t at;
    std::string want;
  } cases[] = {
      {0, std::string("HEAD") + std::string(4, '\0')},
      {(1ull << 30) - 2, std::string("ab") + std::string(6, '\0')},  // into the unrecorded range
      {(1ull << 30) + (32 << 20), std::string(8, '\0')},
      {(4ull << 30) + 996, std::string(4, '\0') + "MARK"},
      {kBig - 5, std::string(2, '\0') + "END"},
  };
  // Each read is 8 bytes or fewer and lies across a boundary or inside a hole. The one at 4 GiB +
  // 996 gets four zeros and then "MARK", which a position cut to 32 bits would miss.
  for (const Case& c : cases) {
    ASSERT_TRUE(f->Seek(int64_t(c.at)));
    // Filled with 'x' so that bytes the read leaves untouched cannot pass for the zeros a hole
    // must give.
    std::string got(c.want.size(), 'x');
    EXPECT_EQ(f->Read(got.data(), int64_t(got.size())), int64_t(c.want.size())) << c.at;
    EXPECT_EQ(got, c.want) << c.at;
  }
  EXPECT_TRUE(d.h.seen.empty());
}

// The same tree on every kind of partition and in every form of entry and
// descriptor reads as 7z lists its physical twin, with the same bytes.
TEST(UdfImage, EveryPartitionAndEntryFormReadsAsThePhysicalTwin) {
  NEED_7Z();
  TempDir t;
  uw::Node tree = TestTree();
  // This relies on the sparse file being the last child in TestTree.
  tree.kids.pop_back();  // no sparse giant: the partitions' own blocks are what is tested here
  const std::string twin = t / "twin.udf";
  ASSERT_TRUE(uw::Write(twin, tree, uw::Options()));
  // One listing serves for all the cases below: the tree is the same in each, so its form on the
  // disc must make no difference to what the drive shows.
  const Tree peer = SevenZip(twin);
  ASSERT_EQ(peer.size(), 4u);
  struct Case {
    const char* what;
    std::function<void(uw::Options&)> set;
  } cases[] = {
      {"sparable 1.50, the first packet spared", [](uw::Options& o) { o.revision = 0x0150, o.map = uw::Map::Sparable, o.spareFirstPacket = true; }},
      {"sparable 2.01", [](uw::Options& o) { o.map = uw::Map::Sparable; }},
      {"virtual 1.50 (the old allocation table)", [](uw::Options& o) { o.revision = 0x0150, o.map = uw::Map::Virtual; }},
      {"virtual 2.01", [](uw::Options& o) { o.map = uw::Map::Virtual; }},
      {"virtual 2.01, table in blocks of its own",
       [](uw::Options& o) { o.map = uw::Map::Virtual, o.blockSize = 512; }},
      {"metadata 2.50", [](uw::Options& o) { o.revision = 0x0250, o.map = uw::Map::Metadata; }},
      {"metadata 2.60, in-entry data", [](uw::Options& o) { o.revision = 0x0260, o.map = uw::Map::Metadata, o.inIcb = true; }},
      {"long descriptors", [](uw::Options& o) { o.ad = uw::Ad::Long; }},
      {"in-entry data, file entries of 1.02", [](uw::Options& o) { o.revision = 0x0102, o.inIcb = true; }},
      {"file entries at 2.01", [](uw::Options& o) { o.extended = 0; }},
      {"a descriptor a block: lists through allocation extents", [](uw::Options& o) { o.adsPerEntry = 1; }},
      {"entries through indirect entries (strategy 4096)", [](uw::Options& o) { o.strategy4096 = true; }},
      {"blocks of 512 bytes", [](uw::Options& o) { o.blockSize = 512; }},
      {"blocks of 4096 bytes, metadata", [](uw::Options& o) { o.blockSize = 4096, o.revision = 0x0250, o.map = uw::Map::Metadata; }},
  };
  // Each case starts from default options and changes only what it names, then writes over the
  // same image file. The drives of one case are closed before the next image is written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uw::Options o;
    c.set(o);
    const std::string img = t / "kind.udf";
    ASSERT_TRUE(uw::Write(img, tree, o));
    EXPECT_EQ(DriveTree(img), peer);
    Drive d({img});
    ASSERT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::Ok);
    EXPECT_EQ(ReadWhole(d.k, "ALONGF~1.TEX"), std::string(3000, 'a'));
    ASSERT_EQ(ChangeDir(d.k.dos, "SUBDIR~1\\DEEPER"), DosErr::Ok);
    std::string emoji;
    // The test does not fix which 8.3 name a name outside ASCII gets, so the file is looked up by
    // its real name and opened by the short name found with it.
    for (auto& [dos, r] : ListCurrent(d.k))
      if (r.realName == "smile \xf0\x9f\x98\x80.txt") emoji = ReadWhole(d.k, dos);
    EXPECT_EQ(emoji, "emoji");
    ASSERT_EQ(ChangeDir(d.k.dos, "DEEPEST"), DosErr::Ok);
    EXPECT_EQ(ReadWhole(d.k, "LEAF.BIN"), std::string(5000, 'l'));
    // fr starts at 1 so that the zero expected below must come from the call: a read-only disc has
    // no free clusters.
    uint64_t spc = 0, bps = 0, fr = 1;
    ASSERT_EQ(GetAllocInfo(d.k.dos, spc, bps), DosErr::Ok);
    ASSERT_EQ(GetFreeClusters(d.k.dos, fr), DosErr::Ok);
    EXPECT_EQ(bps, o.blockSize);
    EXPECT_EQ(fr, 0u);
    EXPECT_TRUE(d.h.seen.empty());
  }
}

// What `udfinfo` says of an image: key=value lines.
std::map<std::string, std::string> Udfinfo(const std::string& img) {
  std::map<std::string, std::string> m;
  std::istringstream in(ShOut("udfinfo " + Q(img) + " 2>/dev/null"));
  // Splits at the first '=' so that a value may hold one itself. If the tool fails, the map is
  // empty, and the caller's check of "vid" catches that.
  for (std::string line; std::getline(in, line);)
    if (size_t eq = line.find('='); eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
  return m;
}

TEST(UdfImage, EmptyFileSystemsOfMkudffsAtEveryRevision) {
  if (!HaveTool("mkudffs") || !HaveTool("udfinfo")) GTEST_SKIP() << "udftools is not installed";
  TempDir t;
  struct Case {
    const char* media;
    const char* rev;
    const char* extra;
  } cases[] = {
      {"hd", "1.02", ""}, {"hd", "1.50", ""}, {"hd", "2.00", ""}, {"hd", "2.01", ""},
      {"dvdram", "2.01", "-b 2048"}, {"hd", "2.01", "-b 4096 --ad=long"}, {"hd", "2.01", "--ad=short --noefe"},
      {"hd", "2.01", "--strategy=4096"},
      {"cdrw", "1.50", ""}, {"cdrw", "2.01", ""}, {"dvdrw", "2.01", ""},     // sparable
      {"cdr", "1.50", ""}, {"cdr", "2.01", ""}, {"dvdr", "2.60", ""},         // virtual
      {"bdr", "2.50", ""}, {"bdr", "2.60", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.media) + " " + c.rev + " " + c.extra);
    const std::string img = t / "empty.udf";
    // mkudffs refuses --new-file when the file is already there, and every case uses the same
    // path.
    unlink(img.c_str());
    ASSERT_EQ(Sh(std::string("mkudffs --media-type=") + c.media + " --udfrev=" + c.rev + " " + c.extra +
                 " --label=EMPTY" + c.media + " --vsid='KIVOL SET' --new-file " + Q(img) + " 20000 >/dev/null 2>&1"),
              0);
    std::map<std::string, std::string> info = Udfinfo(img);
    // Without this, a failed udfinfo would give empty strings to compare with, and the later
    // mismatches would hide the cause.
    ASSERT_FALSE(info["vid"].empty());
    Drive d({img});
    ASSERT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::Ok);
    auto root = ListCurrent(d.k);
    // Only what udfinfo counts: nothing, or the file of space a sparable
    // 1.50 disc may not use.
    EXPECT_EQ(root.size(), std::stoul(info["numfiles"]));
    std::string label;
    ASSERT_EQ(LabelSearch(d.k.dos, label), DosErr::Ok);
    EXPECT_EQ(label, (info["vid"] + "           ").substr(0, 11));
    EXPECT_TRUE(d.h.seen.empty());
    UdfIdentity id;
    ASSERT_TRUE(IdentityOf(img, id));
    char rev[8];
    // The low byte needs its two digits: 0x0201 must print as "2.01", and a plain %x would give
    // "2.1".
    std::snprintf(rev, sizeof rev, "%x.%02x", id.revision >> 8, id.revision & 0xFF);
    EXPECT_STREQ(rev, c.rev);  // as the logical volume's domain says (udfinfo may give the reading revision)
    EXPECT_EQ(id.logicalVolumeId, info["lvid"]);
    EXPECT_EQ(id.volumeSetId, info["fullvsid"]);
    EXPECT_EQ(id.fileSetId, info["fsid"]);
    // Where 7z reads the image at all, it lists nothing either.
    if (HaveTool("7z") && Sh("7z l " + Q(img) + " >/dev/null 2>&1") == 0) {
      Tree peer = SevenZip(img);
      // One key, the root that SevenZip creates before it reads anything, with no entries in it.
      EXPECT_EQ(peer.size(), 1u);
      EXPECT_TRUE(peer["/"].empty());
    }
  }
}

// A host tree for the image makers: as TestTree, without the giant.
void HostTree(const std::string& d) {
  ASSERT_EQ(Sh("mkdir -p " + Q(d + "/Sub Dir/deeper/deepest")), 0);
  WriteFile(d + "/readme.txt", "hello\n");
  WriteFile(d + "/A long file name.text", std::string(3000, 'a'));
  WriteFile(d + "/Case.txt", "C");
  WriteFile(d + "/case.txt", "c!");
  WriteFile(d + "/empty.dat", "");
  WriteFile(d + "/Sub Dir/inner file.txt", "inner");
  WriteFile(d + "/Sub Dir/deeper/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.doc", "nihon");
  WriteFile(d + "/Sub Dir/deeper/\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac.txt", "greek");
  WriteFile(d + "/Sub Dir/deeper/deepest/leaf.bin", std::string(5000, 'l'));
  // The times are set once everything is written, since making a file in a folder changes the
  // folder's own time. They are local times of the test process, the same zone that When converts
  // from.
  ASSERT_EQ(Sh("find " + Q(d) + " -mindepth 1 -exec touch -d '2001-02-03 04:05:06' {} +"), 0);
  ASSERT_EQ(Sh("touch -d '2019-11-30 23:59:58' " + Q(d + "/Sub Dir/inner file.txt")), 0);
}

TEST(UdfImage, ABridgeDiscReadsThroughItsUdfSide) {
  NEED_7Z();
  if (!HaveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  TempDir t;
  HostTree(t / "tree");
  const std::string img = t / "bridge.iso";
  // ISO 9660 level 1 names only on the ISO side: the long names come from UDF.
  ASSERT_EQ(Sh("genisoimage -quiet -udf -V BRIDGE_DISC -o " + Q(img) + " " + Q(t / "tree") + " 2>/dev/null"), 0);
  Tree peer = SevenZip(img);
  ASSERT_EQ(peer.size(), 4u);
  EXPECT_EQ(DriveTree(img), peer);
  // The search compares names alone, so the size 0 and the empty time do not matter here; the full
  // Item is compared after the iterator is known to be valid.
  auto longName = peer["/"].find({"A long file name.text", 0, ""});
  ASSERT_NE(longName, peer["/"].end());
  // The DOS time is built by hand: hour 4, minute 5 and a seconds field of 3, which counts in twos
  // and so means 04:05:06, as HostTree set it.
  EXPECT_EQ(*longName, (Item{"A long file name.text", 3000, When(DosDateOf(2001, 2, 3), (4 << 11) | (5 << 5) | 3)}));
  UdfIdentity id;
  ASSERT_TRUE(IdentityOf(img, id));
  EXPECT_EQ(id.revision, 0x0102);
  // With its UDF anchors gone (genisoimage writes copies near the end),
  // the disc still reads, through ISO 9660.
  const std::string bytes = ReadAll(img);
  // Looks at each 2048-byte sector from 256 to the end for an anchor: tag number 2 in the first
  // two bytes, and at bytes 12 to 15 the sector's own number. The second test keeps file data that
  // merely starts with 02 00 from being wiped.
  for (uint64_t s = 256; s < bytes.size() / 2048; ++s) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data()) + s * 2048;
    if (b[0] == 2 && b[1] == 0 && (b[12] | b[13] << 8 | b[14] << 16 | uint32_t(b[15]) << 24) == s) {
      ASSERT_TRUE(uw::Poke(img, s * 2048, std::string(16, '\0')));
    }
  }
  Drive d({img});
  ASSERT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::Ok);
  auto root = ListCurrent(d.k);
  EXPECT_TRUE(root.count("README.TXT"));
  // The disc is still readable, but with no UDF volume to be found there is no identity to give.
  EXPECT_FALSE(IdentityOf(img, id));
  std::string label;
  ASSERT_EQ(LabelSearch(d.k.dos, label), DosErr::Ok);
  EXPECT_EQ(label, "BRIDGE_DISC");
}

// A pattern of kivol.conf makes a stack of discs whatever their kinds: a
// UDF disc, an ISO 9660 CD and a bridge disc, each told by its content.
TEST(UdfImage, AConfigurationPatternStacksDiscsOfEveryKind) {
  if (!HaveTool("xorriso") || !HaveTool("genisoimage")) GTEST_SKIP() << "xorriso and genisoimage are not installed";
  TempDir t;
  uw::Options o;
  o.volumeId = "disc1 udf";
  ASSERT_TRUE(uw::Write(t / "disc1.img", uw::Node::Dir("", {uw::Node::File("one.txt", "1")}), o));
  ASSERT_EQ(Sh("mkdir -p " + Q(t / "two") + " " + Q(t / "three") + " && echo 2 > " + Q(t / "two/two.txt") +
               " && echo 3 > " + Q(t / "three/three file.txt")),
            0);
  ASSERT_EQ(Sh("xorriso -as mkisofs -quiet -V disc2_iso -o " + Q(t / "disc2.img") + " " + Q(t / "two") + " 2>/dev/null"), 0);
  ASSERT_EQ(Sh("genisoimage -quiet -udf -V disc3_bridge -o " + Q(t / "disc3.img") + " " + Q(t / "three") + " 2>/dev/null"),
            0);
  ASSERT_EQ(mkdir((t / "cfg").c_str(), 0755) + mkdir((t / "cfg/kivol").c_str(), 0755), 0);
  WriteFile(t / "cfg/kivol/kivol.conf", "drive D = " + t.path + "/disc*.img\n");
  // Kept to be put back after the configuration is read; an empty value is treated as if the
  // variable were not set.
  std::string old = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", (t / "cfg").c_str(), 1);
  Kivol k;
  std::string err;
  // The variable points at the test's folder during this one call. It is restored before the
  // result is asserted, as a failed assertion returns at once and would leave it changed for the
  // tests that follow.
  bool ok = ApplyConfiguration(k, {}, err);
  if (old.empty()) unsetenv("XDG_CONFIG_HOME");
  else setenv("XDG_CONFIG_HOME", old.c_str(), 1);
  ASSERT_TRUE(ok) << err;
  struct Disc {
    const char* label;
    const char* file;
    const char* realName;
  } discs[] = {{"disc1 udf  ", "ONE.TXT", "one.txt"},
               {"disc2_iso  ", "TWO.TXT", "two.txt"},  // its Rock Ridge name
               {"disc3_bridg", "THREEF~1.TXT", "three file.txt"}};
  // The discs are expected in the order of their file names. The labels show the cut and the
  // padding to 11 characters: "disc3_bridge" has 12 and loses its last letter, "disc2_iso" has 9
  // and gets two spaces.
  for (const Disc& d : discs) {
    SCOPED_TRACE(d.label);
    std::string label;
    ASSERT_EQ(ChangeDir(k.dos, "D:\\"), DosErr::Ok);
    ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
    EXPECT_EQ(label, d.label);
    auto root = ListCurrent(k);
    ASSERT_EQ(root.size(), 1u);
    ASSERT_TRUE(root.count(d.file));
    EXPECT_EQ(root[d.file].realName, d.realName);
    // Drive 3 is D:, counting from A: as 0. This call moves the stack on, as the next round
    // expects the next disc's label under the same drive letter.
    VolumeJoined(k.dos, 3);
  }
}

// A small image to spoil: README.TXT, BIG.DAT (9,000 bytes), SPARSE.BIN
// (three extents: data, a hole, data), SUB\INNER.TXT and SUB\F10.TXT to
// F99.TXT (SUB takes two blocks), and SUB2, an empty folder.
uw::Node HostileTree() {
  // 91 files in all, INNER.TXT and F10 to F99. Every name in this tree is already a valid 8.3
  // name, so the paths used as keys in the layout match the names seen on the drive.
  std::vector<uw::Node> sub = {uw::Node::File("INNER.TXT", "inner")};
  for (int i = 10; i < 100; ++i) sub.push_back(uw::Node::File("F" + std::to_string(i) + ".TXT", "f"));
  uw::Node sparse = uw::Node::File("SPARSE.BIN", std::string(2048, 's'));
  sparse.size = 3 * 2048;
  sparse.unrecorded = {{2048, 4096}};
  sparse.pieces = {{4096, std::string(2048, 't')}};
  return uw::Node::Dir("", {uw::Node::File("README.TXT", "hello\n"), uw::Node::File("BIG.DAT", std::string(9000, 'z')),
                            sparse, uw::Node::Dir("SUB", sub), uw::Node::Dir("SUB2", {})});
}

// Reads everything reachable; the first device error's code and area.
struct Outcome {
  // -1 stands for no device error at all.
  int code = -1, area = -1;
  size_t entries = 0;
  std::string bytes;
};
// Errors do not stop it: a file or folder that fails is passed over and the rest is still read, so
// the counts show how much was reachable. Limits of 10,000 entries, a depth of about 100 and 1 MiB
// a file make it end even on an image that leads round in circles.
Outcome ReadEverything(const std::string& img) {
  Outcome o;
  Drive d({img});
  std::function<void(int)> walk = [&](int depth) {
    SearchRec r;
    std::vector<std::string> subs, files;
    for (int rc = FindFirst(d.k.dos, "*.*", 0x16, r); rc == 0 && o.entries < 10000; rc = FindNext(d.k.dos, r)) {
      // "." and ".." are counted too, so each folder below the root adds two to the total.
      ++o.entries;
      if (r.attr & 0x10) {
        if (r.name != "." && r.name != "..") subs.push_back(r.name);
      } else {
        files.push_back(r.name);
      }
    }
    for (auto& f : files)
      if (auto bf = OpenByteFile(d.k.dos, f))
        for (int b, n = 0; n < (1 << 20) && (b = bf->ReadByte()) >= 0; ++n) o.bytes += char(b);
    for (auto& s : subs) {
      if (depth > 100 || ChangeDir(d.k.dos, s) != DosErr::Ok) continue;
      walk(depth + 1);
      EXPECT_EQ(ChangeDir(d.k.dos, ".."), DosErr::Ok);
    }
  };
  if (ChangeDir(d.k.dos, "D:\\") == DosErr::Ok) walk(0);
  // Only the first error is kept, as the later ones may merely follow from it.
  if (!d.h.seen.empty()) {
    o.code = d.h.seen[0].code;
    o.area = d.h.seen[0].area;
  }
  return o;
}

struct HostileUdf : ::testing::Test {
  TempDir t;
  std::string img;
  uw::Layout lay;
  // Writes a fresh image and its layout, which gives the byte offset of each descriptor. It must
  // run before Spoil and Lbn, and again for each case, since spoiling changes the file in place.
  void Build(const uw::Options& o = uw::Options()) {
    img = t / "hostile.udf";
    ASSERT_TRUE(uw::Write(img, HostileTree(), o, &lay));
  }
  // Bytes over a descriptor's own, its tag made whole again unless told.
  void Spoil(uint64_t descriptor, size_t at, const std::string& bytes, bool reseal = true) {
    ASSERT_TRUE(uw::Poke(img, descriptor + at, bytes));
    // With the checksums made right again, the reader gets as far as the spoilt field itself; with
    // reseal false it is the checksum or the tag that must stop it.
    if (reseal) {
      ASSERT_TRUE(uw::Reseal(img, descriptor));
    }
  }
  // Turns a byte offset in the image into a block number within the partition, the form in which
  // descriptors point at each other. With blocks of 2048 bytes and a partition starting at block
  // 300, offset 624,640 is block 305 of the image and so 5.
  uint32_t Lbn(uint64_t offset) const { return uint32_t(offset / lay.blockSize - lay.partitionStart); }
  // Little-endian, so the low half goes first.
  static std::string Le64(uint64_t v) { return uw::Le32(uint32_t(v)) + uw::Le32(uint32_t(v >> 32)); }
};

TEST_F(HostileUdf, TheImageAsWrittenReadsCleanly) {
  for (bool aeds : {false, true}) {
    uw::Options o;
    o.adsPerEntry = aeds ? 1 : 0;
    Build(o);
    Outcome r = ReadEverything(img);
    EXPECT_EQ(r.code, -1);
    // 100 in all: README.TXT, BIG.DAT, SPARSE.BIN and the two folders in the root, then 93 in SUB
    // and 2 in SUB2.
    EXPECT_EQ(r.entries, 5u + 2u + 91u + 2u);  // the root; SUB with "." and ".."; SUB2
    // 15,245 bytes: README.TXT, BIG.DAT, SPARSE.BIN with its hole counted in, INNER.TXT, and one
    // byte for each of the 90 numbered files.
    EXPECT_EQ(r.bytes.size(), 6u + 9000u + 6144u + 5u + 90u);
    EXPECT_NE(r.bytes.find(std::string(2048, 's') + std::string(2048, '\0') + std::string(2048, 't')), std::string::npos);
  }
}

TEST_F(HostileUdf, FoldersThatLeadBackOrAreReachedTwiceAreSealed) {
  struct Case {
    const char* what;
    const char* fid;     // the identifier made to name...
    const char* target;  // ...this folder's entry
    size_t entries;
  } cases[] = {
      {"a folder inside itself", "/SUB/INNER.TXT", "/SUB", 5u + 2u + 91u + 2u + 2u},  // INNER.TXT a way back
      {"a folder holding the root", "/SUB2", "/", 5u + 2u + 91u + 2u},
      {"one folder reached from two", "/SUB2", "/SUB", 5u + 2u + 91u + 2u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build();
    const uint64_t fid = lay.fid.at(c.fid);
    // Bytes 24 to 27 of an identifier are the block number of the entry it leads to.
    Spoil(fid, 24, uw::Le32(Lbn(lay.entry.at(c.target))));
    // Byte 18 holds the identifier's flags, and 0x02 marks a folder. INNER.TXT was a file, so
    // without this the changed link would not be followed as a folder.
    Spoil(fid, 18, std::string(1, char(0x02)));
    Outcome r = ReadEverything(img);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.entries, c.entries);  // the second way in reads as "." and ".." only
  }
}

// The codes are those of DOS critical errors: 4 for a failed checksum, 7 for an unknown medium, 8
// for a sector not found. Area 0 stands for the volume's own structures, 2 for folders and
// entries, 3 for file data. A code of -2 marks a case in which a second copy must serve and no
// error may come.
TEST_F(HostileUdf, FaultsComeAsDeviceErrorsWithTheirArea) {
  const uint32_t pastEnd = 0x7FFFFFF0u;
  struct Case {
    const char* what;
    std::function<void(uw::Options&)> options;
    std::function<void(HostileUdf&)> spoil;
    int code, area;
  } cases[] = {
      {"a folder's entry past its partition", nullptr,
       [&](HostileUdf& h) { h.Spoil(h.lay.fid.at("/SUB"), 24, uw::Le32(pastEnd)); }, 8, 2},
      {"a file's data past the image's end", nullptr,
       [&](HostileUdf& h) { h.Spoil(h.lay.entry.at("/BIG.DAT"), 216 + 4, uw::Le32(pastEnd / 4)); }, 8, 3},
      {"a file far larger than its extents", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.entry.at("/BIG.DAT"), 56, Le64(1ull << 62)); }, 8, 3},
      {"a folder far larger than its extents", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.entry.at("/SUB"), 56, Le64(1ull << 62)); }, 8, 2},
      {"allocation descriptors longer than their entry", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.entry.at("/BIG.DAT"), 212, uw::Le32(0xFFFFFF00u)); }, 8, 2},
      {"allocation descriptors of no known form", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.entry.at("/BIG.DAT"), 34, std::string(1, char(5))); }, 8, 3},
      {"an allocation extent descriptor that leads to itself", [](uw::Options& o) { o.adsPerEntry = 1; },
       [](HostileUdf& h) {
         // One descriptor an entry makes the three extents of SPARSE.BIN run on through extent
         // descriptors. After the 24-byte head and one 8-byte descriptor comes the link to the
         // next; its block number, 4 bytes in, is set to the block it stands in.
         const uint64_t aed = h.lay.aed.at("/SPARSE.BIN");
         h.Spoil(aed, 24 + 8 + 4, uw::Le32(h.Lbn(aed)));
       },
       8, 3},
      {"indirect entries that lead round in a circle", [](uw::Options& o) { o.strategy4096 = true; },
       [](HostileUdf& h) {
         // Byte 40 is the block number the indirect entry leads on to. It is set to the block just
         // before the indirect entry, so that following it comes back to where it began.
         const uint64_t ie = h.lay.indirect.at("/BIG.DAT");
         h.Spoil(ie, 40, uw::Le32(h.Lbn(ie) - 1));
       },
       8, 2},
      {"an identifier whose CRC is wrong", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.fid.at("/SUB/INNER.TXT"), 39, "X", false); }, 4, 2},
      {"an entry whose checksum is wrong", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.entry.at("/README.TXT"), 4, "\x7f", false); }, 4, 2},
      {"an entry recorded for another block", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.entry.at("/README.TXT"), 12, uw::Le32(12345)); }, 8, 2},
      {"an identifier running past its folder's end", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.fid.at("/SUB2"), 36, "\xff\xff"); }, 8, 2},
      {"an identifier where none is", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.fid.at("/SUB2"), 0, std::string(4, 'x'), false); }, 8, 2},
      {"the image cut short inside a file", nullptr,
       [](HostileUdf& h) { ASSERT_EQ(truncate(h.img.c_str(), off_t(h.lay.data.at("/BIG.DAT") + 4000)), 0); }, 8, 3},
      {"no anchor anywhere", nullptr,
       [](HostileUdf& h) {
         // Both anchors have to go: with either one left, the volume would still be found, as the
         // test of spare copies shows for the first.
         h.Spoil(h.lay.anchor, 0, std::string(16, '\0'), false);
         h.Spoil((h.lay.sectors - 1) * h.lay.blockSize, 0, std::string(16, '\0'), false);
       },
       7, 0},
      {"a logical volume of another block size", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.lvd, 212, uw::Le32(4096)); }, 7, 0},
      {"a partition map of no known kind", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.lvd, 440, std::string(1, char(9))); }, 7, 0},
      {"a partition map table past its descriptor", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.lvd, 264, uw::Le32(0xFFFFFFF0u)); }, 7, 0},
      {"no file set where the volume says", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.fsd, 0, std::string(2, '\0')); }, 8, 0},
      {"a root that is no folder", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.entry.at("/"), 27, std::string(1, char(5))); }, 7, 0},
      {"metadata and its mirror both damaged", [](uw::Options& o) { o.revision = 0x0250, o.map = uw::Map::Metadata; },
       [](HostileUdf& h) {
         // Byte 4 is the tag's checksum. It is changed in the file and in the mirror, since one
         // good copy would be enough to read the disc.
         h.Spoil(h.lay.metadataFile, 4, "\x01", false);
         h.Spoil(h.lay.metadataMirror, 4, "\x01", false);
       },
       4, 0},
      {"metadata extents in the metadata partition itself",
       [](uw::Options& o) { o.revision = 0x0250, o.map = uw::Map::Metadata; },
       [](HostileUdf& h) {
         // The low bits of byte 34 give the form of the descriptors, 1 being the long one; 212
         // holds their total length, here 16 for one long descriptor. That descriptor starts at
         // 216: length, block number at 4, and partition number at 8, set to 1 for the metadata
         // partition.
         for (uint64_t e : {h.lay.metadataFile, h.lay.metadataMirror}) {  // short descriptors become long ones
           h.Spoil(e, 34, std::string(1, char(1)));
           h.Spoil(e, 212, uw::Le32(16));
           h.Spoil(e, 216 + 8, std::string{char(1), 0});
           h.Spoil(e, 216 + 4, uw::Le32(2));
         }
       },
       8, 0},
      {"no allocation table on a written-once disc", [](uw::Options& o) { o.map = uw::Map::Virtual; },
       [](HostileUdf& h) { h.Spoil(h.lay.vatEntry, 0, std::string(16, '\0'), false); }, 7, 0},
      {"an allocation table that maps into the void", [](uw::Options& o) { o.map = uw::Map::Virtual; },
       [](HostileUdf& h) {
         // The table lies inside its own entry: 216 bytes of entry, then a table header of 152,
         // then one 4-byte number for each virtual block. This overwrites the first two of them.
         h.Spoil(h.lay.vatEntry, 216 + 152, uw::Le32(0xFFFFFFFFu) + uw::Le32(0x7FFFFFFFu));
       },
       8, 0},
      {"a spared packet whose tables are gone",
       [](uw::Options& o) { o.map = uw::Map::Sparable, o.spareFirstPacket = true; },
       [](HostileUdf& h) { h.Spoil(h.lay.sparingTable, 0, std::string(16, '\0'), false); }, -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uw::Options o;
    // Cases that need no special image leave options empty, and calling an empty std::function
    // would throw.
    if (c.options) c.options(o);
    Build(o);
    c.spoil(*this);
    Outcome r = ReadEverything(img);
    // For such a case the image must read as completely as an unspoilt one, down to the count of
    // entries.
    if (c.code == -2) {  // another copy of what was spoilt serves
      EXPECT_EQ(r.code, -1);
      EXPECT_EQ(r.entries, 5u + 2u + 91u + 2u);
      continue;
    }
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.area, c.area);
  }
}

TEST_F(HostileUdf, SpareCopiesServeWhereTheFirstIsSpoilt) {
  struct Case {
    const char* what;
    std::function<void(uw::Options&)> options;
    std::function<void(HostileUdf&)> spoil;
  } cases[] = {
      {"the anchor at 256 gone: the last sector's", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.anchor, 0, std::string(16, '\0'), false); }},
      {"the main sequence's primary descriptor gone: the reserve's", nullptr,
       [](HostileUdf& h) { h.Spoil(h.lay.pvd, 0, std::string(16, '\0'), false); }},
      {"the metadata file damaged: its mirror", [](uw::Options& o) { o.revision = 0x0260, o.map = uw::Map::Metadata; },
       [](HostileUdf& h) { h.Spoil(h.lay.metadataFile, 12, uw::Le32(77)); }},
      {"the first sparing table gone: the second",
       [](uw::Options& o) { o.map = uw::Map::Sparable, o.spareFirstPacket = true; },
       [](HostileUdf& h) { h.Spoil(h.lay.sparingTable, 0, std::string(16, '\0'), false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uw::Options o;
    if (c.options) c.options(o);
    Build(o);
    c.spoil(*this);
    Outcome r = ReadEverything(img);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.entries, 5u + 2u + 91u + 2u);
    // The same totals as for the image as written, so the copy must give the complete contents and
    // not just the names.
    EXPECT_EQ(r.bytes.size(), 6u + 9000u + 6144u + 5u + 90u);
  }
}

// Every tag in the bytes made whole again, so that spoilt fields reach the
// reader past the checks of its checksums.
void ResealAll(std::string& m, size_t from, size_t to) {
  // Steps by 4 because identifiers inside a folder start on multiples of 4, not on block
  // boundaries; from must be such a multiple too.
  for (size_t at = from; at + 16 <= std::min(to, m.size()); at += 4) {
    auto* d = reinterpret_cast<uint8_t*>(m.data()) + at;
    const unsigned id = d[0] | d[1] << 8, len = d[10] | d[11] << 8;
    // Takes the bytes for a tag if the number is a known one, the version is 2 or 3, the reserved
    // byte is 0 and the stated length fits in the image. The checksum in byte 4 is left out of the
    // test, as it is what may be wrong.
    if (!((id >= 1 && id <= 9) || (id >= 256 && id <= 266)) || (d[2] != 2 && d[2] != 3) || d[3] || d[5] ||
        at + 16 + len > m.size())
      continue;
    // The CRC goes in first: the checksum is taken over the tag's bytes, the CRC among them, and
    // would be wrong again if the order were turned round.
    uw::detail::P16(d + 8, uw::detail::Crc(d + 16, len));
    uw::detail::Checksum(d);
  }
}

TEST_F(HostileUdf, MutatedImagesNeverHangOrCrash) {
  // The fixed seed makes the same images on every run, so a failing round can be repeated.
  std::mt19937 rng(4242);
  const std::string p = t / "mutated.udf";
  for (uw::Map map : {uw::Map::Physical, uw::Map::Virtual, uw::Map::Metadata, uw::Map::Sparable}) {
    uw::Options o;
    o.map = map;
    o.revision = map == uw::Map::Metadata ? 0x0250 : 0x0201;
    o.adsPerEntry = map == uw::Map::Physical ? 1 : 0;
    Build(o);
    const std::string data = ReadAll(img);
    // The descriptors and the partition's first blocks: what a reader parses.
    const size_t from = 32768, to = std::min<size_t>(data.size(), (lay.partitionStart + 64) * lay.blockSize);
    for (int round = 0; round < 60; ++round) {
      std::string m = data;
      // Each of the 60 rounds starts from the unspoilt bytes and changes up to six of them, so
      // damage does not build up from one round to the next.
      for (int flips = 0; flips < 6; ++flips) m[from + rng() % (to - from)] = char(rng());
      // Two rounds in three get their checksums back and so test the parsing behind them; the
      // others test the checks themselves.
      if (round % 3) ResealAll(m, from, to);
      WriteFile(p, m);
      // Whatever it reads, a name is a DOS name, and no file gives more
      // bytes than its size or than the image holds.
      Drive d({p});
      // A volume that cannot be opened at all is a fair answer to random damage.
      if (ChangeDir(d.k.dos, "D:\\") != DosErr::Ok) continue;
      SearchRec r;
      for (int rc = FindFirst(d.k.dos, "*.*", 0x16, r); rc == 0; rc = FindNext(d.k.dos, r)) {
        ASSERT_TRUE(IsValidShortName(r.name) || r.name == "." || r.name == "..") << r.name;
        if (r.attr & 0x10) continue;
        auto f = OpenByteFile(d.k.dos, r.name);
        if (!f) continue;
        // The count may go one past the stated size, and that extra byte is what the check below
        // would catch; 1 MiB is the limit for files whose damaged size is huge.
        int64_t n = 0;
        while (n <= f->Size() && n < (1 << 20) && f->ReadByte() >= 0) ++n;
        EXPECT_LE(n, f->Size());
      }
    }
  }
}

}  // namespace
