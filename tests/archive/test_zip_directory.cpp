// A ZIP's member list read from its central directory alone: the same
// members, names, sizes, times and kinds as libarchive's seeking reader
// gives, in few large reads whatever the number of members; a directory
// that does not hold together goes to libarchive, which marks the archive
// and lists what the local headers still give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/member_list.h"
#include "archive/zip_directory.h"
#include "files/bytefile.h"
#include "support/memory_file.h"

namespace {

namespace fs = std::filesystem;

using MemFile = MemoryByteFile;

// A directory of its own for each test, removed with its contents when the object goes out of
// scope.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the six X in place, so t must be a writable string and holds the real name
    // afterwards.
    std::string t = (fs::temp_directory_path() / "kivol-zip-XXXXXX").string();
    if (!mkdtemp(t.data())) ADD_FAILURE() << "mkdtemp";
    path = t;
  }
  ~TempDir() {
    // With an error_code remove_all reports a failure there instead of throwing, which would end
    // the program from a destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
void WriteFile(const fs::path& p, const std::string& bytes) {
  // ofstream makes no directories, so the parents come first. The temporary stream closes at the
  // end of its statement, and the bytes are on file before a tool reads them.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}
// The shell's exit status tells whether the tool is found; its output is thrown away.
bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }
bool Sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Appends the low n bytes of v, lowest first, as ZIP stores numbers: 0x04034b50 in 4 bytes becomes
// 50 4B 03 04, the "PK" signature of a local header.
void Le(std::string& s, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i)));
}

// A ZIP written here, entry by entry: each with its made-by system, flags,
// external attributes, DOS time and extra field; the central directory may
// list them in another order than their local headers.
constexpr uint32_t kNoon1995 = (uint32_t((1995 - 1980) << 9 | 6 << 5 | 15) << 16) | (12u << 11);
// The defaults describe a regular Unix file: system 3, and mode 0100644 in the upper 16 bits of
// the external attributes. DOS attributes sit in the low byte instead, and dosTime holds the date
// in its upper half and the time in its lower.
struct Entry {
  std::string name;
  std::string data;
  uint8_t system;
  uint16_t flags;
  uint32_t external;
  uint32_t dosTime;
  std::string extra;
  Entry(std::string n, std::string d, uint8_t sys = 3, uint16_t fl = 0, uint32_t ext = 0100644u << 16,
        uint32_t t = kNoon1995, std::string x = {})
      : name(std::move(n)), data(std::move(d)), system(sys), flags(fl), external(ext), dosTime(t), extra(std::move(x)) {}
};
// Members are stored uncompressed with a checksum of 0, so the result serves for listing, not for
// extracting. order holds indexes into entries and may repeat one; empty means the order given.
std::string MakeZip(const std::vector<Entry>& entries, const std::vector<size_t>& order = {},
                    const std::string& before = "") {
  std::string local = before, central;
  std::vector<uint32_t> at;
  for (const Entry& e : entries) {
    // Counted from the start of the string, before included; the central directory takes that
    // length off again.
    at.push_back(uint32_t(local.size()));
    Le(local, 0x04034b50, 4);
    Le(local, 20, 2);
    Le(local, e.flags, 2);
    Le(local, 0, 2);
    Le(local, e.dosTime, 4);
    Le(local, 0, 4);
    Le(local, e.data.size(), 4);
    Le(local, e.data.size(), 4);
    Le(local, e.name.size(), 2);
    Le(local, e.extra.size(), 2);
    local += e.name + e.extra + e.data;
  }
  std::vector<size_t> o = order;
  if (o.empty())
    for (size_t i = 0; i < entries.size(); ++i) o.push_back(i);
  for (size_t i : o) {
    const Entry& e = entries[i];
    Le(central, 0x02014b50, 4);
    // Low byte of "version made by"; the high byte after it names the system, which decides how
    // the external attributes are read.
    central.push_back(30);
    central.push_back(char(e.system));
    Le(central, 20, 2);
    Le(central, e.flags, 2);
    Le(central, 0, 2);
    Le(central, e.dosTime, 4);
    Le(central, 0, 4);
    Le(central, e.data.size(), 4);
    Le(central, e.data.size(), 4);
    Le(central, e.name.size(), 2);
    Le(central, e.extra.size(), 2);
    Le(central, 0, 2);
    Le(central, 0, 2);
    Le(central, 0, 2);
    Le(central, e.external, 4);
    // Offsets count from the start of the archive proper: with 3000 bytes before it, the first
    // header lies at 3000 but is recorded as 0. The directory offset in the end record is reduced
    // in the same way.
    Le(central, at[i] - before.size(), 4);
    central += e.name + e.extra;
  }
  std::string end;
  Le(end, 0x06054b50, 4);
  Le(end, 0, 4);
  // Counts records, not entries: the order {0, 1, 0} over two entries gives 3.
  Le(end, o.size(), 2);
  Le(end, o.size(), 2);
  Le(end, central.size(), 4);
  Le(end, local.size() - before.size(), 4);
  // No archive comment follows, so the end record is exactly the last 22 bytes; the damage test
  // counts back from the end on that ground.
  Le(end, 0, 2);
  return local + central + end;
}

// The extra field "UT": 5 bytes of content, made of a flag byte whose bit 0 announces a
// modification time and the 4-byte Unix time itself.
std::string ExtendedTime(uint32_t t) {
  std::string x;
  Le(x, 0x5455, 2);
  Le(x, 5, 2);
  x.push_back(1);
  Le(x, t, 4);
  return x;
}

// libarchive's seeking reader on the same bytes.
std::vector<ArchiveMember> LibarchiveList(const std::string& zip) {
  MemFile f(zip);
  std::vector<ArchiveMember> out;
  InProcessLister lister;
  lister.Pass(f, ArchiveKind::Zip, false, ListBounds{}, out);
  return out;
}

// A differing count leaves this function at once, which keeps the loop from indexing past the
// shorter list. The calling test carries on with its next case.
void ExpectSameMembers(const std::vector<ArchiveMember>& got, const std::vector<ArchiveMember>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(got[i].path, want[i].path);
    EXPECT_EQ(got[i].size, want[i].size);
    EXPECT_EQ(got[i].mtime, want[i].mtime);
    EXPECT_EQ(got[i].hasTime, want[i].hasTime);
    EXPECT_EQ(got[i].isDir, want[i].isDir);
  }
}

}  // namespace

// Each archive is built in memory and read twice, once from the directory and once by libarchive,
// whose list is the measure. No expected values are written out, so a new case needs only its
// entries.
TEST(ZipDirectory, ListsWhatLibarchiveListsFromTheDirectoryAlone) {
  const uint32_t dosDir = 0x10, dosFile = 0x20;
  struct {
    const char* what;
    std::string zip;
  } made[] = {
      {"files and folders, Unix", MakeZip({{"docs/", ""}, {"docs/readme.txt", "hello"}, {"a.txt", "x"}})},
      {"a folder by its mode alone", MakeZip({{"folder", "", 3, 0, 040755u << 16}, {"folder/f", "1"}})},
      {"a symbolic link", MakeZip({{"link", "target.txt", 3, 0, 0120777u << 16}, {"target.txt", "t"}})},
      {"DOS attributes and separators",
       MakeZip({{"DIR", "", 0, 0, dosDir}, {"DIR\\FILE.TXT", "abc", 0, 0, dosFile}, {"ROOT.TXT", "r", 0, 0, dosFile}})},
      {"another system's attributes", MakeZip({{"x/", "", 11, 0, 0}, {"x/y", "yy", 11, 0, 0}})},
      {"extended times", MakeZip({{"t.txt", "t", 3, 0, 0100644u << 16, 0, ExtendedTime(1700000000)},
                                  {"u.txt", "u", 3, 0, 0100644u << 16, 0, ExtendedTime(86400)}})},
      {"UTF-8 names", MakeZip({{"M\xC3\xBCller.txt", "m", 3, 1 << 11}, {"caf\xC3\xA9/", "", 3, 1 << 11}})},
      {"names in no known character set", MakeZip({{"\xC1\xBB\xA4\xCE.txt", "e"}})},
      {"the directory in another order", MakeZip({{"1", "a"}, {"2", "b"}, {"3", "c"}}, {2, 0, 1})},
      {"two records of one header", MakeZip({{"1", "a"}, {"2", "b"}}, {0, 1, 0})},
      {"data put before the archive", MakeZip({{"1", "a"}, {"d/2", "b"}}, {}, std::string(3000, 'S'))},
      {"sizes after the data, and none", MakeZip({{"s.txt", "sss", 3, 1 << 3}, {"e.txt", "", 3, 1 << 3}})},
  };
  for (const auto& m : made) {
    SCOPED_TRACE(m.what);
    MemFile f(m.zip);
    std::vector<ArchiveMember> got;
    ListWatch w;
    // SIZE_MAX sets no practical bound on members, and Whole shows that the directory alone was
    // enough.
    EXPECT_EQ(ReadZipDirectory(f, SIZE_MAX, w, got), ZipDirectory::Whole);
    ExpectSameMembers(got, LibarchiveList(m.zip));
  }
}

TEST(ZipDirectory, ArchivesOfTheToolsListAsLibarchiveListsThem) {
  TempDir t;
  const fs::path src = t.path / "src";
  WriteFile(src / "README.TXT", "ten bytes.");
  WriteFile(src / "Long File Name.txt", std::string(20, 'l'));
  WriteFile(src / "docs/M\xC3\xBCller.txt", "m");
  WriteFile(src / "docs/deep/er/file.dat", std::string(3000, 'd'));
  fs::create_symlink("README.TXT", src / "link");
  struct {
    const char* tool;
    const char* make;
  } tools[] = {
      {"zip", "zip -q -r -y $Z ."},         {"zip", "zip -q -r -X $Z ."},
      {"zip", "zip -q -r -fz $Z ."},        {"7z", "7z a -tzip -bd -bso0 $Z ."},
      {"bsdtar", "bsdtar --format zip -cf $Z ."},
  };
  int n = 0;
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.make);
    // A tool that is not installed is passed over, so the cases run depend on the machine.
    if (!Have(tool.tool)) continue;
    const fs::path zip = t.path / ("t" + std::to_string(n++) + ".zip");
    std::string cmd = tool.make;
    // The archive lies beside src, not in it, so a tool packing "." does not pick up its own
    // output. The quotes keep the path one word for the shell.
    cmd.replace(cmd.find("$Z"), 2, "'" + zip.string() + "'");
    ASSERT_TRUE(Sh("cd '" + src.string() + "' && " + cmd));
    const std::string bytes = ReadFile(zip);
    MemFile f(bytes);
    MemberList l = ReadMemberList(f, ArchiveKind::Zip);
    EXPECT_TRUE(l.intact);
    ExpectSameMembers(l.members, LibarchiveList(bytes));
  }
}

// The same limit on reads holds for both sizes. The larger directory takes about 669,000 bytes,
// mostly records of 46 + 21 bytes, so reading record by record would go far past it.
TEST(ZipDirectory, ReadsTheDirectoryInLargeBlocksWhateverItHolds) {
  for (int members : {10, 10000}) {
    SCOPED_TRACE(members);
    std::vector<Entry> entries;
    for (int i = 0; i < members; ++i) entries.push_back({"folder/member" + std::to_string(i) + ".txt", "x"});
    MemFile f(MakeZip(entries));
    MemberList l = ReadMemberList(f, ArchiveKind::Zip);
    EXPECT_TRUE(l.intact);
    EXPECT_EQ(l.members.size(), size_t(members));
    // The end record, the directory, the end signature, the first header.
    EXPECT_LE(f.reads, 6);
  }
}

TEST(ZipDirectory, DamageGoesToLibarchiveWhichMarksItAndListsWhatTheHeadersGive) {
  std::vector<Entry> entries;
  for (int i = 0; i < 20; ++i) entries.push_back({"m" + std::to_string(i) + ".txt", "data " + std::to_string(i)});
  const std::string zip = MakeZip(entries);
  // The last record of the directory, found from the end; firstCd below is the first, where the
  // local headers and their data stop.
  const size_t cd = zip.rfind(std::string("PK\x01\x02", 4), zip.size()) - 0;
  const size_t firstCd = zip.find(std::string("PK\x01\x02", 4));
  std::string badSig = zip;
  // The first ten records take 46 + 6 = 52 bytes each, so the fourth starts at 156 and this
  // offset, 158, is the third byte of its signature.
  badSig[firstCd + 46 * 3 + 20] = 'Q';  // inside a record's name area: the next record is no record
  std::string badCount = zip;
  // In the 22-byte end record offset 10 holds the count of all entries and offset 8 the count on
  // this disk. Both go from 20 to 21, so they still agree with each other but not with the
  // directory.
  badCount[zip.size() - 22 + 10] = 21;  // the end record promises one more
  badCount[zip.size() - 22 + 8] = 21;
  std::string badFirstHeader = zip;
  // Here the directory itself stays whole and only the first local header loses its signature, so
  // the case stands apart from the table and asks just for the mark.
  badFirstHeader[0] = 'X';
  struct {
    const char* what;
    std::string bytes;
    size_t atLeast;  // members still listed
  } broken[] = {
      {"cut a few bytes into its central directory", zip.substr(0, firstCd + 10), 20},
      {"cut inside its last record", zip.substr(0, cd + 20), 20},
      {"a record spoilt", badSig, 20},
      {"a count the directory does not hold", badCount, 20},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.what);
    MemFile f(b.bytes);
    std::vector<ArchiveMember> direct;
    ListWatch w;
    // The direct reader must decline first; ReadMemberList on the same bytes then shows the way
    // through libarchive. All 20 members are expected since none of these cases touches a local
    // header.
    EXPECT_NE(ReadZipDirectory(f, SIZE_MAX, w, direct), ZipDirectory::Whole);
    MemberList l = ReadMemberList(f, ArchiveKind::Zip);
    EXPECT_TRUE(l.isArchive);
    EXPECT_FALSE(l.intact);
    EXPECT_GE(l.members.size(), b.atLeast);
  }
  MemFile spoilt(badFirstHeader);
  MemberList l = ReadMemberList(spoilt, ArchiveKind::Zip);
  EXPECT_FALSE(l.intact);
}

TEST(ZipDirectory, BrokenZip64EndRecordsAreMarkedWithTheMembersListed) {
  TempDir t;
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed (scripts/deps.sh test)";
  WriteFile(t.path / "src/a.txt", "alpha");
  WriteFile(t.path / "src/b.txt", "beta");
  WriteFile(t.path / "src/d/c.txt", "gamma");
  // -fz makes zip write the Zip64 records even for three tiny files, so no huge archive is needed.
  ASSERT_TRUE(Sh("cd '" + (t.path / "src").string() + "' && zip -q -fz ../z.zip a.txt b.txt d/c.txt"));
  const std::string zip = ReadFile(t.path / "z.zip");
  const size_t record = zip.rfind(std::string("PK\x06\x06", 4));
  const size_t locator = zip.rfind(std::string("PK\x06\x07", 4));
  ASSERT_NE(record, std::string::npos);
  ASSERT_NE(locator, std::string::npos);
  {
    // The untouched archive must come out intact, so that a mark further down can only stem from
    // the changed bytes.
    MemFile f(zip);
    MemberList l = ReadMemberList(f, ArchiveKind::Zip);
    EXPECT_TRUE(l.intact);
    EXPECT_EQ(l.members.size(), 3u);
  }
  // Returns a changed copy and leaves zip as it is: n bytes from position at are overwritten with
  // v, lowest byte first, and the length stays the same.
  auto with = [&](size_t at, uint64_t v, int n) {
    std::string s = zip;
    for (int i = 0; i < n; ++i) s[at + i] = char(v >> (8 * i));
    return s;
  };
  // One field is spoilt per case. In the record the size is at 4, the two entry counts at 24 and
  // 32, the directory's size at 40 and its offset at 48; in the locator the disk is at 4 and the
  // record's offset at 8.
  struct {
    const char* what;
    std::string bytes;
  } broken[] = {
      {"directory offset", with(record + 48, 999999, 8)},
      {"record signature", with(record, 0, 1)},
      {"locator offset", with(locator + 8, 999999, 8)},
      {"locator signature", with(locator, 0, 1)},
      {"locator's disk", with(locator + 4, 1, 4)},
      {"entries on this disk", with(record + 24, 0, 8)},
      {"entries in all", with(record + 32, 9, 8)},
      {"record size", with(record + 4, 0, 8)},
      {"directory size", with(record + 40, 5000, 8)},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.what);
    MemFile f(b.bytes);
    MemberList l = ReadMemberList(f, ArchiveKind::Zip);
    EXPECT_TRUE(l.isArchive);
    EXPECT_FALSE(l.intact);
    // Two of the three members are enough here, as the exact number recovered may differ with the
    // field spoilt.
    EXPECT_GE(l.members.size(), 2u);
  }
}

TEST(ZipDirectory, EncryptedMembersAndTheMemberBoundMark) {
  // Flag bit 0 on b.txt means encrypted. The list is marked for it, yet all three members are
  // still listed.
  const std::string zip = MakeZip({{"a.txt", "a"}, {"b.txt", "b", 3, 1}, {"c.txt", "c"}});
  MemFile f(zip);
  std::vector<ArchiveMember> got;
  ListWatch w;
  EXPECT_EQ(ReadZipDirectory(f, SIZE_MAX, w, got), ZipDirectory::Marked);
  EXPECT_EQ(got.size(), 3u);
  const std::string plain = MakeZip({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
  MemFile g(plain);
  // Emptied so that the size checked below counts the second reading alone.
  got.clear();
  // With a bound of 2 and three records the list stops at two members, and Marked tells that it is
  // not the whole.
  EXPECT_EQ(ReadZipDirectory(g, 2, w, got), ZipDirectory::Marked);
  EXPECT_EQ(got.size(), 2u);
}
