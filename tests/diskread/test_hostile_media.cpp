// Media whose labels and directories say what no medium should: the names
// they give print without acting on a terminal, and a volume read stays as
// long as the medium is.
#include <gtest/gtest.h>

#include <fstream>

#include "diskread/volume.h"
#include "diskread_test.h"
#include "media/fat_image.h"
#include "media/hostlabels.h"
#include "media/iso_image.h"
#include "support/datahome.h"
#include "support/reporter.h"

namespace {

void Poke(const std::string& file, uint64_t at, const std::string& bytes) {
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  io.seekp(std::streamoff(at));
  io.write(bytes.data(), std::streamsize(bytes.size()));
}

// Every place in file where from stands, made to.
void ReplaceAll(const std::string& file, const std::string& from, const std::string& to) {
  std::string bytes = ReadHostFile(file);
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
    Poke(file, at, to);
}

bool HasControlByte(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// The volume read from drive D: (a fresh catalog).
struct ReadDrive {
  Kivol k;
  CatEntryPtr vol;
  bool ok = false;
  explicit ReadDrive(const std::string& source) {
    std::string err;
    EXPECT_TRUE(MapDrive(k.dos, 'D', {source}, err)) << err;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    vol = NewEntry(k.heap);
    ok = ReadVolume(k, Quiet(), vol, "D");
  }
  ~ReadDrive() { FreeSubtree(k.heap, vol); }
};

// A chain of `levels` directories D\D\...\D in which every directory but
// the last lists D twice: the second entry a copy of the first.
constexpr int kLevels = 16;
std::string FatOfTwinDirectories(const TempDir& t) {
  const std::string img = t.str() + "/twins.img";
  std::string mmd, path;
  for (int i = 0; i < kLevels; ++i) mmd += " ::" + (path += "/D");
  int rc = 0;
  Shell("mkfs.fat -C '" + img + "' 1440 >/dev/null && MTOOLS_SKIP_CHECK=1 mmd -i '" + img + "'" + mmd, &rc);
  EXPECT_EQ(rc, 0);
  FatVolume v;
  FatFault f;
  EXPECT_TRUE(OpenFatVolume(img, v, f));
  std::vector<uint64_t> twins;  // where each D entry is
  for (uint32_t cluster = 0;;) {
    std::vector<FatDirEntry> ents;
    EXPECT_TRUE(FatReadDir(v, cluster, ents, f));
    const FatDirEntry* d = nullptr;
    for (const FatDirEntry& e : ents)
      if (e.name == "D") d = &e;
    if (!d) break;
    twins.push_back(d->offset);
    cluster = d->cluster;
  }
  EXPECT_EQ(twins.size(), size_t(kLevels));
  for (uint64_t at : twins) {
    const std::string entry = ReadHostFile(img).substr(at, 32);
    EXPECT_EQ(ReadHostFile(img).substr(at + 32, 32), std::string(32, '\0'));  // a free slot after it
    Poke(img, at + 32, entry);
  }
  return img;
}
std::string CdOfTwinDirectories(const TempDir& t) {
  std::string path = t.str() + "/cdtree";
  for (int i = 0; i < kLevels; ++i) path += "/D";
  std::filesystem::create_directories(path);
  const std::string img = t.str() + "/twins.iso";
  int rc = 0;
  Shell("xorriso -as mkisofs -quiet --norock -o '" + img + "' '" + t.str() + "/cdtree' 2>/dev/null", &rc);
  EXPECT_EQ(rc, 0);
  IsoImage cd;
  MediumFault f;
  EXPECT_TRUE(OpenIsoImage(img, cd, f));
  std::vector<std::pair<uint64_t, std::string>> twins;  // each D record and where a copy goes
  for (uint32_t extent = cd.rootExtent; extent;) {
    std::vector<IsoRecord> recs;
    EXPECT_TRUE(IsoReadDir(cd, extent, 2048, false, recs, f));
    extent = 0;
    for (const IsoRecord& r : recs) {
      if (r.id != "D") continue;
      const std::string bytes = ReadHostFile(img);
      const size_t len = static_cast<unsigned char>(bytes[r.offset]);
      twins.emplace_back(r.offset + len, bytes.substr(r.offset, len));
      extent = r.extent;
    }
  }
  EXPECT_EQ(twins.size(), size_t(kLevels));
  for (const auto& [at, record] : twins) Poke(img, at, record);
  return img;
}

}  // namespace

TEST(HostileDirectories, ADirectoryListingOneNameTwiceIsReadOnce) {
  struct Case {
    const char* what;
    bool can;
    std::function<std::string(const TempDir&)> make;
  } cases[] = {
      {"a FAT image", HaveTool("mkfs.fat") && HaveTool("mmd"), FatOfTwinDirectories},
      {"a CD image", HaveTool("xorriso"), CdOfTwinDirectories},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.can) continue;
    TempDir t;
    ReadDrive r(c.make(t));
    ASSERT_TRUE(r.ok);
    // One node a directory, each with the two entries its medium lists.
    std::vector<std::string> want{""}, got = DirPaths(r.vol);
    for (int i = 0; i < kLevels; ++i) want.insert(want.begin(), want.front() + "\\D");
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got, want);
    const std::vector<std::string> twins{"D", "D"}, none;
    for (CatEntryPtr d = r.vol->FirstChild; d; d = d->Next)
      EXPECT_EQ(ChildNames(d), CommentText(*d).size() == 2 * kLevels ? none : twins) << CommentText(*d);
  }
}

// The DOS services' side of it: in a volume read a directory is entered
// once, by whatever way; outside one, as often as the user changes to it.
TEST(HostileDirectories, InAVolumeReadADirectoryIsEnteredOnce) {
  TempDir t;
  WriteHostFile(t.path / "D" / "F.TXT", "f");
  Kivol k;
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'D', {t.str()}, err)) << err;
  auto files = [&] {
    size_t n = 0;
    SearchRec r;
    for (int rc = FindFirst(k.dos, "*.*", 0x16, r); rc == DosErr::Ok; rc = FindNext(k.dos, r)) n += r.name == "F.TXT";
    return n;
  };
  ASSERT_EQ(ChangeDir(k.dos, "D:\\"), DosErr::Ok);
  {
    VolumeReadScope read(k.dos);
    ASSERT_EQ(ChangeDir(k.dos, "D"), DosErr::Ok);
    EXPECT_EQ(files(), 1u);
    ASSERT_EQ(ChangeDir(k.dos, ".."), DosErr::Ok);
    ASSERT_EQ(ChangeDir(k.dos, "D"), DosErr::Ok);
    EXPECT_EQ(files(), 0u);  // read already: empty
    ASSERT_EQ(ChangeDir(k.dos, ".."), DosErr::Ok);
  }
  {
    VolumeReadScope again(k.dos);  // the next read reads it again
    ASSERT_EQ(ChangeDir(k.dos, "D"), DosErr::Ok);
    EXPECT_EQ(files(), 1u);
    ASSERT_EQ(ChangeDir(k.dos, ".."), DosErr::Ok);
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(ChangeDir(k.dos, "D"), DosErr::Ok);
    EXPECT_EQ(files(), 1u) << i;
    ASSERT_EQ(ChangeDir(k.dos, ".."), DosErr::Ok);
  }
}

TEST(HostileLabels, ControlBytesOfALabelOrNameBecomeUnderscores) {
  const bool fat = HaveTool("mkfs.fat") && HaveTool("mcopy"), cd = HaveTool("xorriso");
  DataHome data;
  TempDir t;
  const std::string clear = "\x1b[2J";  // clears the screen it reaches
  struct Case {
    const char* what;
    bool can;
    std::function<std::string()> make;  // the source, its label holding clear
    std::string volume;
  } cases[] = {
      {"a FAT label", fat,
       [&] {
         const std::string img = t.str() + "/fat.img";
         Shell("mkfs.fat -n ABCDEFGH -C '" + img + "' 1440 >/dev/null");
         WriteHostFile(t.path / "f.txt", "x");
         Shell("MTOOLS_SKIP_CHECK=1 mcopy -i '" + img + "' '" + (t.path / "f.txt").string() + "' ::/ABCDX.TXT");
         ReplaceAll(img, "ABCDEFGH", clear);  // the boot sector's and the root's label
         ReplaceAll(img, "ABCDX   TXT", "AB\x07\x7F" "X   TXT");
         return img;
       },
       "_[2JEFGH:"},
      {"a CD's volume identifier", cd,
       [&] {
         WriteHostFile(t.path / "cdtree" / "A.TXT", "a");
         const std::string img = t.str() + "/cd.iso";
         Shell("xorriso -as mkisofs -quiet -V ABCDEFGH -o '" + img + "' '" + (t.path / "cdtree").string() + "'");
         ReplaceAll(img, "ABCDEFGH", clear);
         return img;
       },
       "_[2JEFGH:"},
      {"a label remembered for a host directory", true,
       [&] {
         const std::string dir = t.str() + "/host";
         WriteHostFile(t.path / "host" / "A.TXT", "a");
         // An archive whose member is named "M", ESC, "X.TXT": a header, 3 bytes, the end.
         std::string member("\x1A\x02M\x1BX.TXT\0\0\0\0\0\0", 15);
         member += std::string("\x03\0\0\0\x21\x1C\0\0\0\0\x03\0\0\0abc\x1A\0", 19);
         WriteHostFile(t.path / "host" / "B.ARC", member);
         EXPECT_TRUE(RememberHostLabel(dir, clear + "HO\x1bST"));
         return dir;
       },
       "_[2JHO_ST:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.can) continue;
    ReadDrive r(c.make());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.vol->Name.sv(), c.volume);
    for (CatEntryPtr d = r.vol->FirstChild; d; d = d->Next)
      for (CatEntryPtr e = d->FirstChild; e; e = e->Next) EXPECT_FALSE(HasControlByte(e->Name.sv())) << e->Name.sv();
  }
  {
    ReadDrive r(t.str() + "/host");
    EXPECT_EQ(ChildNames(r.vol->FirstChild), std::vector<std::string>{"M_X.TXT"});
  }
  if (fat) {
    ReadDrive r(t.str() + "/fat.img");
    EXPECT_EQ(ChildNames(r.vol->FirstChild), std::vector<std::string>{"AB__X.TXT"});
  }
}
