// Archives made by the Debian tools, read into a catalog, written to the
// catalog file, read back, and compared member by member with what bsdtar
// lists of the same archive. Broken, cut-short and encrypted archives too.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "catalog/text_store.h"
#include "support/reporter.h"
#include "diskread/archive.h"
#include "diskread/archive_formats.h"
#include "diskread/volume.h"
#include "diskread_test.h"
#include "files/textfile.h"

namespace {

void Le(std::string& s, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t Crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int i = 0; i < 8; ++i) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A RAR (version 4 layout) whose members are stored, made here since no
// Debian tool writes RAR: marker, archive header, one header per member
// followed by its bytes, end block. Each header carries the low half of the
// CRC-32 of its bytes after the CRC field.
struct RarMember {
  std::string name;  // folders separated by "\"
  std::string data;
  bool dir;
  uint32_t dosTime;  // date in the high word, time in the low word
};
std::string RarBlock(uint8_t type, uint16_t flags, const std::string& rest) {
  std::string b;
  b.push_back(static_cast<char>(type));
  Le(b, flags, 2);
  Le(b, 7 + rest.size(), 2);
  b += rest;
  std::string out;
  Le(out, Crc32(b) & 0xFFFF, 2);
  return out + b;
}
std::string MakeRar(const std::vector<RarMember>& members) {
  std::string r("Rar!\x1a\x07\x00", 7);
  r += RarBlock(0x73, 0, std::string(6, '\0'));
  for (const RarMember& m : members) {
    std::string h;
    Le(h, m.data.size(), 4);  // packed
    Le(h, m.data.size(), 4);  // unpacked
    h.push_back(2);           // made on Windows
    Le(h, Crc32(m.data), 4);
    Le(h, m.dosTime, 4);
    h.push_back(20);          // version needed
    h.push_back(0x30);        // stored
    Le(h, m.name.size(), 2);
    Le(h, m.dir ? 0x10 : 0x20, 4);
    h += m.name;
    r += RarBlock(0x74, 0x8000 | (m.dir ? 0xE0 : 0), h) + m.data;
  }
  return r + RarBlock(0x7B, 0x4000, "");
}

// One row of a listing: a member's path in the catalog's short names.
struct Row {
  bool dir;
  double size;
  int16_t date;
};
using Rows = std::map<std::string, Row>;

// The short names the fixture's long names get; the others are upper-cased.
std::string Short(const std::string& real) {
  static const std::map<std::string, std::string> kLong = {{"Long File Name.txt", "LONGFI~1.TXT"},
                                                           {"Deep Folder Name", "DEEPFO~1"}};
  auto it = kLong.find(real);
  if (it != kLong.end()) return it->second;
  std::string s = real;
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

int16_t MonthDayYear(const std::string& mon, int day, int year) {
  static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int m = static_cast<int>(kMonths.find(mon)) / 3 + 1;
  return DosDate(year, m, day);
}

// bsdtar -tvf, in the catalog's terms: "\DOCS\README.TXT" and so on.
Rows BsdtarRows(const std::string& archive) {
  int rc = 0;
  std::string out = Shell("LC_ALL=C bsdtar -tvf '" + archive + "' 2>/dev/null", &rc);
  EXPECT_EQ(rc, 0) << archive;
  Rows rows;
  std::regex line(R"(^(\S)\S*\s+\d+\s+\S+\s+\S+\s+(\d+)\s+(\w{3})\s+(\d+)\s+(\d{4})\s(.*)$)");
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l)) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) {
      ADD_FAILURE() << "bsdtar line not understood (a date within the last half year?): " << l;
      continue;
    }
    std::string path, part;
    std::istringstream parts(m[6].str());
    while (std::getline(parts, part, '/'))
      if (!part.empty() && part != ".") path += "\\" + Short(part);
    if (path.empty()) continue;
    bool dir = m[1] == "d";
    rows[path] = {dir, dir ? -1 : std::stod(m[2]), MonthDayYear(m[3], std::stoi(m[4]), std::stoi(m[5]))};
  }
  return rows;
}

// The members of every archive the catalog file holds, by the archive's
// path text: directory nodes at or below it, their entries by path.
std::map<std::string, Rows> CatalogRows(CatEntryPtr volume) {
  std::map<std::string, Rows> out;
  std::string vol(volume->Name.sv());
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next) {
    std::string path(CommentText(*d));
    if (path.rfind(vol + "\\", 0) != 0) continue;
    std::string inVol = path.substr(vol.size());     // \T.ZIP\DOCS
    size_t second = inVol.find('\\', 1);
    std::string archive = inVol.substr(1, second == std::string::npos ? std::string::npos : second - 1);
    if (ArchiveKindOf(archive) == ArchiveKind::None) continue;
    std::string below = second == std::string::npos ? "" : inVol.substr(second);
    Rows& rows = out[archive];
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next) {
      std::string p = below + "\\" + std::string(e->Name.sv());
      EXPECT_EQ(rows.count(p), 0u) << "twice: " << archive << p;
      EXPECT_EQ(e->Attr, (e->Attr & kAttrDirectory) ? kAttrDirectory : kAttrArchive) << p;
      rows[p] = {(e->Attr & kAttrDirectory) != 0, e->Size, e->Date};
    }
  }
  return out;
}

void TouchAt(const std::filesystem::path& p, const char* when) {
  int rc = 0;
  Shell("touch -h -d '" + std::string(when) + "' '" + p.string() + "'", &rc);
  ASSERT_EQ(rc, 0);
}

struct Format {
  const char* file;  // its name on the volume
  const char* tool;  // what must be installed, "" for none
  std::string make;  // run in the fixture folder; ARCS is the archives' folder
  int64_t spoilAt;   // where a header lies, to be spoilt
};

// The members every archive holds, the big one last.
const char kMembers[] =
    "README.TXT 'Long File Name.txt' old.txt docs 'Deep Folder Name' big.bin";
const char kFiles[] =
    "README.TXT 'Long File Name.txt' old.txt docs/README.TXT docs/future.dat "
    "'Deep Folder Name/sub/readme.txt' big.bin";

std::vector<Format> Formats() {
  std::string tar = std::string("tar --format=gnu -cf - ") + kMembers;
  return {
      {"T.ZIP", "zip", std::string("zip -q -r $ARCS/T.ZIP ") + kMembers, 0},
      {"T.7Z", "7z", std::string("7z a -bd -bso0 $ARCS/T.7Z ") + kMembers, 0},
      {"T.LZH", "lha", std::string("lha a $ARCS/T.LZH ") + kMembers + " >/dev/null", 0},
      {"T.CAB", "gcab", std::string("gcab -c $ARCS/T.CAB ") + kFiles, 0},
      {"T.TAR", "tar", tar + " >$ARCS/T.TAR", 0},
      {"T.TGZ", "gzip", tar + " | gzip >$ARCS/T.TGZ", 0},
      {"T.TBZ", "bzip2", tar + " | bzip2 >$ARCS/T.TBZ", 0},
      {"T.TXZ", "xz", tar + " | xz -0 >$ARCS/T.TXZ", 0},
      {"T.TZS", "zstd", tar + " | zstd -q >$ARCS/T.TZS", 0},
      {"T.GZ", "gzip", tar + " | gzip >$ARCS/T.GZ", 0},
      {"T.BZ2", "bzip2", tar + " | bzip2 >$ARCS/T.BZ2", 0},
      {"T.XZ", "xz", tar + " | xz -0 >$ARCS/T.XZ", 0},
      {"T.ZST", "zstd", tar + " | zstd -q >$ARCS/T.ZST", 0},
      {"T.ISO", "xorriso", "xorriso -as mkisofs -quiet -R -J -o $ARCS/T.ISO .", 32768 + 1},
      {"T.RAR", "", "", 7},
  };
}

bool Compressed(const std::string& file) {
  ArchiveKind k = ArchiveKindOf(file);
  return k == ArchiveKind::MaybeTar || (k == ArchiveKind::Tar && file != "T.TAR");
}

// The fixture tree and every archive made of it, once for all tests here.
struct ToolArchives : ::testing::Test {
  static TempDir* dir;
  static std::vector<std::string>* made;
  static std::vector<std::string>* failed;  // a tool that is there but failed
  static std::filesystem::path Arcs() { return dir->path / "ARCS"; }

  static void SetUpTestSuite() {
    dir = new TempDir;
    made = new std::vector<std::string>;
    failed = new std::vector<std::string>;
    std::filesystem::path src = dir->path / "src";
    std::mt19937 rng(12);
    std::string big;
    for (int i = 0; i < 512 * 1024; ++i) big.push_back(static_cast<char>(rng() & 0xFF));
    WriteHostFile(src / "README.TXT", "ten bytes.");
    WriteHostFile(src / "Long File Name.txt", std::string(20, 'l'));
    WriteHostFile(src / "old.txt", "1980");
    WriteHostFile(src / "docs/README.TXT", std::string(30, 'd'));
    WriteHostFile(src / "docs/future.dat", "2040");
    WriteHostFile(src / "Deep Folder Name/sub/readme.txt", "deep");
    WriteHostFile(src / "big.bin", big);
    for (const char* p : {"README.TXT", "Long File Name.txt", "docs/README.TXT", "Deep Folder Name/sub/readme.txt",
                          "big.bin", "docs", "Deep Folder Name/sub", "Deep Folder Name"})
      TouchAt(src / p, "1995-06-15 12:00");
    TouchAt(src / "old.txt", "1980-01-01 12:00");
    TouchAt(src / "docs/future.dat", "2040-06-01 12:00");
    TouchAt(src / "docs", "1995-06-15 12:00");
    TouchAt(src, "1995-06-15 12:00");
    std::filesystem::create_directories(Arcs());
    for (const Format& f : Formats()) {
      if (f.make.empty()) continue;
      if (!HaveTool(f.tool)) continue;
      int rc = 0;
      std::string said = Shell("cd '" + src.string() + "' && ARCS='" + Arcs().string() + "' && " + f.make + " 2>&1", &rc);
      if (rc == 0) made->push_back(f.file);
      else failed->push_back(std::string(f.file) + ": " + said);
    }
    auto day = [](int y, int m, int d) { return (uint32_t(((y - 1980) << 9) | (m << 5) | d) << 16) | (12u << 11); };
    WriteHostFile(Arcs() / "T.RAR",
                  MakeRar({{"README.TXT", "ten bytes.", false, day(1995, 6, 15)},
                           {"Long File Name.txt", std::string(20, 'l'), false, day(1995, 6, 15)},
                           {"old.txt", "1980", false, day(1980, 1, 1)},
                           {"docs", "", true, day(1995, 6, 15)},
                           {"docs\\README.TXT", std::string(30, 'd'), false, day(1995, 6, 15)},
                           {"docs\\future.dat", "2040", false, day(2040, 6, 1)},
                           {"Deep Folder Name\\sub\\readme.txt", "deep", false, day(1995, 6, 15)},
                           {"big.bin", big, false, day(1995, 6, 15)}}));
    made->push_back("T.RAR");
  }
  static void TearDownTestSuite() {
    delete made;
    delete failed;
    delete dir;
  }
};
TempDir* ToolArchives::dir = nullptr;
std::vector<std::string>* ToolArchives::made = nullptr;
std::vector<std::string>* ToolArchives::failed = nullptr;

}  // namespace

TEST_F(ToolArchives, CatalogFileHoldsWhatBsdtarLists) {
  for (const std::string& f : *failed) ADD_FAILURE() << "making " << f;
  for (const Format& f : Formats())
    if (std::find(made->begin(), made->end(), f.file) == made->end())
      std::cout << "skipped " << f.file << ": " << f.tool << " is not installed\n";
  if (!HaveTool("bsdtar")) GTEST_SKIP() << "bsdtar is not installed (scripts/deps.sh test)";
  TempDir out;
  {
    Kivol k;
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'D', {Arcs().string()}, err)) << err;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    CatEntryPtr vol = NewEntry(k.heap);
    ASSERT_TRUE(ReadVolume(k, OnScreen(k), vol, "D"));
    vol->Name.assign("ARCS:");
    vol->Attr = kAttrVolume | kAttrDirectory;
    for (CatEntryPtr d = vol->FirstChild; d; d = d->Next)
      SetComment(k.heap, *d, "ARCS:" + std::string(CommentText(*d)));
    InsertSorted(vol, k.cat.Root);
    ASSERT_TRUE(WriteCatalogFile((out.path / "T.CAT").string(), k.cat, *k.dos.files));
  }
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  TextReader r;
  ASSERT_TRUE(OpenTextRead(r, (out.path / "T.CAT").string()));
  ReadTextCatalog(k.cat, k.heap, r, OnScreen(k));
  ASSERT_FALSE(k.cat.CatalogIOError);
  ASSERT_TRUE(k.cat.Root->FirstChild);
  std::map<std::string, Rows> catalog = CatalogRows(k.cat.Root->FirstChild);

  for (const std::string& file : *made) {
    SCOPED_TRACE(file);
    Rows want = BsdtarRows((Arcs() / file).string());
    ASSERT_TRUE(catalog.count(file)) << "no directory node for " << file;
    const Rows& got = catalog[file];
    EXPECT_GE(want.size(), 7u);  // the seven files, with or without their folders
    for (const auto& [path, w] : want) {
      auto it = got.find(path);
      if (it == got.end()) {
        ADD_FAILURE() << "missing " << path;
        continue;
      }
      EXPECT_EQ(it->second.dir, w.dir) << path;
      EXPECT_EQ(it->second.size, w.size) << path;
      EXPECT_EQ(it->second.date, w.date) << path;
    }
    for (const auto& [path, g] : got) {
      if (want.count(path)) continue;
      // A folder the archive names only through its members has no date.
      EXPECT_TRUE(g.dir && g.date == 0) << "not in bsdtar's list: " << path;
    }
    EXPECT_EQ(got.at("\\OLD.TXT").date, DosDate(1980, 1, 1));
    EXPECT_EQ(got.at("\\DOCS\\FUTURE.DAT").date, DosDate(2040, 6, 1));
    EXPECT_EQ(got.at("\\DEEPFO~1\\SUB\\README.TXT").size, 4);
    EXPECT_EQ(got.at("\\BIG.BIN").size, 512 * 1024);
  }
  // The archives themselves are plain, unmarked entries of the volume's root.
  std::string rootPath = "ARCS:";
  ASSERT_TRUE(k.cat.Root->FirstChild);
  for (CatEntryPtr d = k.cat.Root->FirstChild->FirstChild; d; d = d->Next) {
    if (CommentText(*d) != rootPath) continue;
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next) EXPECT_FALSE(e->Comment) << e->Name.sv();
  }
}

TEST_F(ToolArchives, HeadersOnlyAndCutsSpoilsMarked) {
  for (const std::string& file : *made) {
    SCOPED_TRACE(file);
    std::string bytes = ReadHostFile(Arcs() / file);
    ArchiveKind kind = ArchiveKindOf(file);
    MemFile whole(bytes);
    MemberList full = ReadMemberList(whole, kind);
    EXPECT_TRUE(full.isArchive);
    EXPECT_TRUE(full.intact);
    EXPECT_GE(full.members.size(), 7u);
    // The big member's data is never read, except where a compressor's
    // stream holds the headers.
    if (!Compressed(file)) {
      EXPECT_LT(whole.reads, static_cast<int64_t>(bytes.size() / 4));
    }

    int64_t spoilAt = 0;
    for (const Format& f : Formats())
      if (f.file == file) spoilAt = f.spoilAt;
    std::string spoilt = bytes;
    for (int64_t i = spoilAt; i < spoilAt + 24 && i < static_cast<int64_t>(spoilt.size()); ++i)
      spoilt[i] = static_cast<char>(spoilt[i] ^ 0x5A);
    struct {
      const char* what;
      std::string bytes;
    } broken[] = {{"cut in the big member", bytes.substr(0, bytes.size() * 3 / 4)},
                  {"cut after 100 bytes", bytes.substr(0, 100)},
                  {"header spoilt", spoilt}};
    for (auto& b : broken) {
      SCOPED_TRACE(b.what);
      MemFile f(b.bytes);
      MemberList l = ReadMemberList(f, kind);
      EXPECT_FALSE(l.intact);
      // A compressed file whose first header cannot be had is no archive.
      if (kind == ArchiveKind::MaybeTar && l.members.empty()) {
        EXPECT_FALSE(l.isArchive);
        continue;
      }
      EXPECT_TRUE(l.isArchive);
      // What was read before the fault is what the whole archive begins with.
      ASSERT_LE(l.members.size(), full.members.size());
      for (size_t i = 0; i < l.members.size(); ++i) {
        EXPECT_EQ(l.members[i].path, full.members[i].path);
        EXPECT_EQ(l.members[i].size, full.members[i].size);
      }
    }
  }
}

TEST_F(ToolArchives, MembersBeforeACutStay) {
  // Formats whose headers come before their data keep what precedes a cut.
  for (const char* file : {"T.ZIP", "T.LZH", "T.TAR", "T.TGZ", "T.RAR", "T.CAB"}) {
    if (std::find(made->begin(), made->end(), file) == made->end()) continue;
    SCOPED_TRACE(file);
    std::string bytes = ReadHostFile(Arcs() / file);
    MemFile f(bytes.substr(0, bytes.size() * 3 / 4));
    MemberList l = ReadMemberList(f, ArchiveKindOf(file));
    EXPECT_FALSE(l.intact);
    ASSERT_FALSE(l.members.empty());
    bool sawBefore = false;
    for (const ArchiveMember& m : l.members) sawBefore |= m.path.find("README.TXT") != std::string::npos;
    EXPECT_TRUE(sawBefore);
  }
}

// Runs make (a tool's command) in t's src folder with $A naming t, and lists
// the archive it made; false when the tool is not installed.
static bool ListMadeBy(const TempDir& t, const char* tool, const std::string& make, const char* file,
                MemberList& l) {
  if (!HaveTool(tool)) {
    std::cout << "skipped: " << tool << " is not installed\n";
    return false;
  }
  int rc = 0;
  Shell("cd '" + (t.path / "src").string() + "' && A='" + t.str() + "' && LC_ALL=C.UTF-8 " + make, &rc);
  EXPECT_EQ(rc, 0) << make;
  MemFile f(ReadHostFile(t.path / file));
  l = ReadMemberList(f, ArchiveKindOf(file));
  return rc == 0;
}

TEST(ArchiveTools, EncryptedArchivesAreMarked) {
  struct {
    const char* file;
    const char* tool;
    const char* make;
    size_t members;
  } cases[] = {
      {"E.ZIP", "zip", "zip -q -P secret $A/E.ZIP a.txt b.txt", 2},
      {"E.7Z", "7z", "7z a -bd -bso0 -psecret $A/E.7Z a.txt b.txt", 2},
      {"H.7Z", "7z", "7z a -bd -bso0 -psecret -mhe=on $A/H.7Z a.txt b.txt", 0},  // the list itself
  };
  TempDir t;
  WriteHostFile(t.path / "src/a.txt", "alpha");
  WriteHostFile(t.path / "src/b.txt", "beta");
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    MemberList l;
    if (!ListMadeBy(t, c.tool, c.make, c.file, l)) continue;
    EXPECT_TRUE(l.isArchive);
    EXPECT_FALSE(l.intact);
    EXPECT_EQ(l.members.size(), c.members);
  }
}

TEST(ArchiveTools, MemberBeyondFourGiB) {
  if (!HaveTool("tar") || !HaveTool("bsdtar")) GTEST_SKIP() << "tar or bsdtar missing";
  TempDir t;
  const int64_t huge = 5LL << 30;
  int rc = 0;
  // A sparse file: GNU tar records its holes, so only the header is large.
  Shell("cd '" + t.str() + "' && truncate -s " + std::to_string(huge) +
            " huge.img && printf x >>huge.img && touch -d '1995-06-15 12:00' huge.img && tar -cSf H.TAR huge.img && gzip -c H.TAR >H.TGZ",
        &rc);
  ASSERT_EQ(rc, 0);
  for (const char* file : {"H.TAR", "H.TGZ"}) {
    SCOPED_TRACE(file);
    ASSERT_LT(std::filesystem::file_size(t.path / file), 1u << 20);
    Rows want = BsdtarRows((t.path / file).string());
    ASSERT_EQ(want.count("\\HUGE.IMG"), 1u);
    EXPECT_EQ(want["\\HUGE.IMG"].size, double(huge + 1));
    MemFile f(ReadHostFile(t.path / file));
    MemberList l = ReadMemberList(f, ArchiveKindOf(file));
    EXPECT_TRUE(l.intact);
    ASSERT_EQ(l.members.size(), 1u);
    EXPECT_EQ(l.members[0].size, huge + 1);
  }
}

TEST(ArchiveTools, MemberCountIsBounded) {
  std::string tar;
  // Ten one-block headers of empty members, then the end blocks.
  for (int i = 0; i < 10; ++i) tar += TarOf("m" + std::to_string(i), "").substr(0, 512);
  tar += std::string(1024, '\0');
  struct {
    size_t bound;
    bool intact;
    size_t listed;
  } cases[] = {{10, true, 10}, {9, false, 9}, {1000000, true, 10}};
  for (auto& c : cases) {
    MemFile f(tar);
    MemberList l = ReadMemberList(f, ArchiveKind::Tar, c.bound);
    EXPECT_EQ(l.intact, c.intact) << c.bound;
    EXPECT_EQ(l.members.size(), c.listed) << c.bound;
  }
}

TEST(ArchiveTools, NamesBeyondAsciiComeAsUtf8) {
  const std::string name = "M\xC3\xBCller Stra\xC3\x9F" "e.txt";  // UTF-8
  struct {
    const char* file;
    const char* tool;
    const char* make;
  } cases[] = {
      {"U.ZIP", "zip", "zip -q $A/U.ZIP *.txt"},
      {"U.7Z", "7z", "7z a -bd -bso0 $A/U.7Z *.txt"},
      {"U.TAR", "tar", "tar --format=gnu -cf $A/U.TAR *.txt"},
      {"P.TAR", "tar", "tar --format=pax -cf $A/P.TAR *.txt"},
  };
  TempDir t;
  WriteHostFile(t.path / "src" / name, "x");
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    MemberList l;
    if (!ListMadeBy(t, c.tool, c.make, c.file, l)) continue;
    EXPECT_TRUE(l.intact);
    ASSERT_EQ(l.members.size(), 1u);
    EXPECT_EQ(l.members[0].path, name);
  }
}

namespace {

// A RAR 5 number: seven bits a byte, low first.
std::string Vint(uint64_t v) {
  std::string s;
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    s.push_back(static_cast<char>(b | (v ? 0x80 : 0)));
  } while (v);
  return s;
}
// One RAR 5 header: its CRC-32 over the size and what follows, then both.
std::string Rar5Header(const std::string& body) {
  std::string sized = Vint(body.size()) + body;
  std::string h;
  Le(h, Crc32(sized), 4);
  return h + sized;
}
// A RAR 5 archive of stored files; an encrypted one carries the file
// encryption record in its header's extra area (its data as it stands).
std::string MakeRar5(const std::vector<std::pair<std::string, bool>>& files) {
  std::string r("Rar!\x1a\x07\x01\x00", 8);
  r += Rar5Header(Vint(1) + Vint(0) + Vint(0));  // main header, no flags
  for (const auto& [name, encrypted] : files) {
    const std::string data = "stored " + name;
    std::string extra;
    if (encrypted) {
      std::string rec = Vint(1) + Vint(0) + Vint(0) + std::string(1, 15) + std::string(32, 'S');
      extra = Vint(rec.size()) + rec;
    }
    std::string body = Vint(2) + Vint((extra.empty() ? 0 : 1) | 2);
    if (!extra.empty()) body += Vint(extra.size());
    body += Vint(data.size());
    body += Vint(0) + Vint(data.size()) + Vint(0x20) + Vint(0) + Vint(0) + Vint(name.size()) + name + extra;
    r += Rar5Header(body) + data;
  }
  return r + Rar5Header(Vint(5) + Vint(0) + Vint(0));
}

// A tar member's header and data, without the end blocks.
std::string TarMember(const std::string& name, const std::string& data) {
  std::string t = TarOf(name, data);
  return t.substr(0, t.size() - 1024);
}

uint16_t LhaCrc16(const std::string& s) {
  uint16_t crc = 0;
  for (unsigned char b : s) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}
// An LZH member of header level 2, stored, with its Unix mode; a symbolic
// link names its target after a "|".
std::string LhaMember(const std::string& name, const std::string& data, uint16_t mode) {
  std::string ext;
  Le(ext, 5, 2);
  ext.push_back(0x00);  // the header's CRC, filled in below
  Le(ext, 0, 2);
  Le(ext, 3 + name.size(), 2);
  ext.push_back(0x01);
  ext += name;
  Le(ext, 5, 2);
  ext.push_back(0x50);
  Le(ext, mode, 2);
  Le(ext, 0, 2);
  std::string base = "-lh0-";
  Le(base, data.size(), 4);
  Le(base, data.size(), 4);
  Le(base, 800000000, 4);
  base.push_back(0x20);
  base.push_back(2);
  Le(base, LhaCrc16(data), 2);
  base.push_back('U');
  std::string h;
  Le(h, 2 + base.size() + ext.size(), 2);
  h += base + ext;
  const uint16_t crc = LhaCrc16(h);
  const size_t at = 2 + base.size() + 3;
  h[at] = static_cast<char>(crc & 0xFF);
  h[at + 1] = static_cast<char>(crc >> 8);
  return h + data;
}

std::vector<std::string> Paths(const MemberList& l) {
  std::vector<std::string> v;
  for (const ArchiveMember& m : l.members) v.push_back(m.path);
  return v;
}

}  // namespace

TEST(ArchiveTools, DamageLibarchiveReportsMarksTheArchiveAndTheRestIsListed) {
  std::string spoiltTar = TarMember("a.txt", "1") + TarMember("b.txt", "2") + TarMember("c.txt", "3") +
                          std::string(1024, '\0');
  spoiltTar[512 + 512 + 100] ^= 0x7F;  // b.txt's header no longer sums right
  const uint16_t kFile = 0100644, kLink = 0120777;
  struct {
    const char* what;
    ArchiveKind kind;
    std::string bytes;
    bool intact;
    std::vector<std::string> paths;
  } cases[] = {
      // libarchive skips the header and asks to be tried again.
      {"a tar header that does not sum", ArchiveKind::Tar, spoiltTar, false, {"a.txt", "c.txt"}},
      {"a whole tar", ArchiveKind::Tar,
       TarMember("a.txt", "1") + TarMember("c.txt", "3") + std::string(1024, '\0'), true, {"a.txt", "c.txt"}},
      // The entry fails, the ones after it are read.
      {"an LZH link without its target", ArchiveKind::Lha,
       LhaMember("a.txt", "a\n", kFile) + LhaMember("lnk", "", kLink) + LhaMember("z.txt", "b\n", kFile) +
           std::string(1, '\0'),
       false, {"a.txt", "z.txt"}},
      {"an LZH link with its target", ArchiveKind::Lha,
       LhaMember("a.txt", "a\n", kFile) + LhaMember("lnk|a.txt", "", kLink) + std::string(1, '\0'), true,
       {"a.txt", "lnk"}},
      // libarchive lists the file without a word of its encryption.
      {"an encrypted RAR 5 file", ArchiveKind::Rar, MakeRar5({{"open.txt", false}, {"secret.txt", true}}), false,
       {"open.txt", "secret.txt"}},
      {"a RAR 5 of plain files", ArchiveKind::Rar, MakeRar5({{"open.txt", false}, {"plain.txt", false}}), true,
       {"open.txt", "plain.txt"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemFile f(c.bytes);
    MemberList l = ReadMemberList(f, c.kind);
    EXPECT_TRUE(l.isArchive);
    EXPECT_EQ(l.intact, c.intact);
    EXPECT_EQ(Paths(l), c.paths);
  }
}

TEST(ArchiveTools, AWarningOfTheTarReaderMarksTheArchive) {
  if (!HaveTool("tar")) GTEST_SKIP() << "tar is not installed";
  TempDir t;
  const std::string longName = std::string(120, 'n') + ".txt";
  WriteHostFile(t.path / "src/a.txt", "a");
  WriteHostFile(t.path / "src" / longName, "n");
  int rc = 0;
  Shell("cd '" + t.str() + "/src' && tar --format=pax -cf ../P.TAR a.txt " + longName, &rc);
  ASSERT_EQ(rc, 0);
  std::string tar = ReadHostFile(t.path / "P.TAR");
  {
    MemFile f(tar);
    MemberList l = ReadMemberList(f, ArchiveKind::Tar);
    EXPECT_TRUE(l.intact);
    EXPECT_EQ(Paths(l), (std::vector<std::string>{"a.txt", longName}));
  }
  // The long name's extended attribute record claims more than it holds:
  // libarchive ignores it with a warning and names the member from the
  // header's own (cut) name field.
  const size_t path = tar.find(" path=");
  ASSERT_NE(path, std::string::npos);
  size_t digits = path;
  while (digits > 0 && tar[digits - 1] >= '0' && tar[digits - 1] <= '9') --digits;
  tar[digits] = '9';
  MemFile f(tar);
  MemberList l = ReadMemberList(f, ArchiveKind::Tar);
  EXPECT_FALSE(l.intact);
  ASSERT_EQ(l.members.size(), 2u);
  EXPECT_EQ(l.members[0].path, "a.txt");
}
