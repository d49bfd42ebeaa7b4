// Archives of more members than sixteen bits count: a ZIP, a 7z and a
// tar.gz of 101,000 members list whole, as bsdtar lists them, and read
// into the catalog unmarked with every member.
#include <gtest/gtest.h>

#include <sstream>

#include "archive/member_list.h"
#include "diskread/archive.h"
#include "diskread/volume.h"
#include "diskread_test.h"
#include "support/reporter.h"

namespace {

// Builds the same set of empty members as a ZIP written byte by byte and as a tar, from which the
// shell step derives the tar.gz and the 7z. Each archive is then checked twice: its member list is
// compared index by index with bsdtar's output, and a volume holding all three is read into
// directory nodes whose entries are counted. MemberName gives both builders the same paths. No
// folder is stored as a member, so folders exist only as parts of those paths.
constexpr int kFolders = 101, kPerFolder = 1000;

// The folder is the quotient, so member 1000 becomes folder001/member001000.txt.
std::string MemberName(int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "folder%03d/member%06d.txt", i / kPerFolder, i);
  return buf;
}

// n bytes of v, low first; past its eight bytes, zeros.
void Le(std::string& s, uint64_t v, int n) {
  // The test on i also keeps the shift below 64 bits, beyond which it would be undefined; the
  // 12-byte zero fields depend on it.
  for (int i = 0; i < n; ++i) s.push_back(i < 8 ? static_cast<char>(v >> (8 * i)) : '\0');
}

// Stored, empty members, as a packer of many small files writes them.
std::string BigZip() {
  std::string local, central;
  for (int i = 0; i < kFolders * kPerFolder; ++i) {
    const std::string name = MemberName(i);
    const uint32_t at = uint32_t(local.size());
    // Date in the high word, time in the low: 3 February 2001, 04:00.
    const uint32_t dos = (uint32_t((2001 - 1980) << 9 | 2 << 5 | 3) << 16) | (4u << 11);
    Le(local, 0x04034b50, 4);
    Le(local, 10, 2);
    Le(local, 0, 2);
    Le(local, 0, 2);
    Le(local, dos, 4);
    // CRC and both sizes, all zero for an empty member.
    Le(local, 0, 12);
    Le(local, name.size(), 2);
    Le(local, 0, 2);
    local += name;
    Le(central, 0x02014b50, 4);
    Le(central, 0x031E, 2);
    Le(central, 10, 2);
    Le(central, 0, 2);
    Le(central, 0, 2);
    Le(central, dos, 4);
    Le(central, 0, 12);
    Le(central, name.size(), 2);
    Le(central, 0, 8);  // extra and comment lengths, disk, internal attributes
    // The Unix mode of a regular file sits in the high half.
    Le(central, 0100644u << 16, 4);
    Le(central, at, 4);
    central += name;
  }
  std::string end;
  Le(end, 0x06054b50, 4);
  Le(end, 0, 4);
  // More members than the end record's 16-bit fields hold: zip64 end records.
  const uint64_t n = kFolders * kPerFolder;
  std::string z64;
  Le(z64, 0x06064b50, 4);
  // The size leaves out the record's first 12 bytes: 2 + 2 + 8 + 4 * 8 = 44.
  Le(z64, 44, 8);
  Le(z64, 0x031E, 2);
  Le(z64, 45, 2);
  Le(z64, 0, 8);
  Le(z64, n, 8);
  Le(z64, n, 8);
  Le(z64, central.size(), 8);
  Le(z64, local.size(), 8);
  std::string locator;
  Le(locator, 0x07064b50, 4);
  Le(locator, 0, 4);
  // The zip64 end record starts right after the central directory.
  Le(locator, local.size() + central.size(), 8);
  Le(locator, 1, 4);
  // All ones sends the reader to the zip64 record for the real value.
  Le(end, 0xFFFF, 2);
  Le(end, 0xFFFF, 2);
  Le(end, central.size(), 4);
  Le(end, 0xFFFFFFFFu, 4);
  Le(end, 0, 2);
  return local + central + z64 + locator + end;
}

std::string BigTar() {
  std::string tar;
  tar.reserve(size_t(kFolders) * kPerFolder * 512 + 1024);
  for (int i = 0; i < kFolders * kPerFolder; ++i) {
    std::string t = TarOf(MemberName(i), "");
    // Only the header block is kept, since end blocks after a member would end the listing there.
    tar.append(t, 0, 512);
  }
  return tar + std::string(1024, '\0');
}

std::vector<std::string> BsdtarNames(const std::string& archive) {
  int rc = 0;
  std::istringstream in(Shell("bsdtar -tf '" + archive + "'", &rc));
  EXPECT_EQ(rc, 0);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

}  // namespace

TEST(LargeArchives, AHundredAndOneThousandMembersListWhole) {
  if (!HaveTool("bsdtar") || !HaveTool("gzip")) GTEST_SKIP() << "bsdtar or gzip missing (scripts/deps.sh test)";
  TempDir t;
  WriteHostFile(t.path / "BIG.ZIP", BigZip());
  WriteHostFile(t.path / "big.tar", BigTar());
  int rc = 0;
  // bsdtar converts the entries of big.tar directly, so no member is ever unpacked to disk.
  // Removing big.tar leaves just the three archives on the volume.
  Shell("cd '" + t.str() + "' && gzip -1 -c big.tar >BIG.TGZ && bsdtar --format 7zip -cf BIG.7Z @big.tar && rm big.tar",
        &rc);
  ASSERT_EQ(rc, 0);
  for (const char* file : {"BIG.ZIP", "BIG.TGZ", "BIG.7Z"}) {
    SCOPED_TRACE(file);
    const std::vector<std::string> want = BsdtarNames((t.path / file).string());
    ASSERT_EQ(want.size(), size_t(kFolders * kPerFolder));
    MemFile f(ReadHostFile(t.path / file));
    MemberList l = ReadMemberList(f, ArchiveKindOf(file));
    EXPECT_TRUE(l.intact);
    ASSERT_EQ(l.members.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      if (l.members[i].path != want[i]) {
        ADD_FAILURE() << i << ": " << l.members[i].path << " against " << want[i];
        // One mismatch is enough; a shift would otherwise report thousands.
        break;
      }
  }

  // Read into the catalog, through the helper for the 7z and the tar.gz.
  Kivol k;
  k.set.def.ArchiveRead = true;
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'D', {t.str()}, err)) << err;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr vol = NewEntry(k.heap);
  ASSERT_TRUE(ReadVolume(k, Quiet(), vol, "D"));
  for (const char* file : {"BIG.ZIP", "BIG.TGZ", "BIG.7Z"}) {
    SCOPED_TRACE(file);
    const std::string node = std::string("\\") + file;
    size_t files = 0, folders = 0;
    for (CatEntryPtr d = vol->FirstChild; d; d = d->Next) {
      std::string_view path = CommentText(*d);
      // The node with an empty path is the volume's root, where the archives' own entries stand.
      if (path.empty()) {
        for (CatEntryPtr e = d->FirstChild; e; e = e->Next) {
          if (e->Name.sv() == file) {
            EXPECT_NE(CommentText(*e), kCorruptedArchive);
          }
        }
      }
      // Keeps the archive's own node and those below it, so the counts add up over all its
      // folders.
      if (path.substr(0, node.size()) != node) continue;
      for (CatEntryPtr e = d->FirstChild; e; e = e->Next) (e->Attr & kAttrDirectory ? folders : files)++;
    }
    EXPECT_EQ(files, size_t(kFolders * kPerFolder));
    EXPECT_EQ(folders, size_t(kFolders));
  }
  // The volume was never inserted into the catalog, so it is freed here.
  FreeSubtree(k.heap, vol);
}
