// Corrupt and hostile images: every read stays in bounds, loops are cut
// off, and what cannot be read comes back as a device error.
#include <sys/stat.h>

#include <random>

#include "dos/dos.h"
#include "media/fat_image.h"
#include "support/dos_util.h"

namespace {

std::string Q(const std::string& s) { return "'" + s + "'"; }

// A walk that counts what it meets and gives up (failing the test) if a
// corrupt image made it visit more than any image of this size can hold.
struct WalkStats {
  size_t dirs = 0, files = 0, bytes = 0, steps = 0;
  std::vector<int> rcs;  // unexpected search results
};
void WalkAll(Kivol& k, WalkStats& st, int depth = 0) {
  ++st.dirs;
  SearchRec r;
  std::vector<std::string> subs, files;
  int rc = FindFirst(k.dos, "*.*", 0x16, r);
  for (; rc == 0; rc = FindNext(k.dos, r)) {
    if (++st.steps > 200000) return;
    if (r.attr & 0x10) {
      if (r.name != "." && r.name != "..") subs.push_back(r.name);
    } else {
      files.push_back(r.name);
    }
  }
  if (rc != DosErr::FileNotFound && rc != DosErr::NoMoreFiles) st.rcs.push_back(rc);
  for (const std::string& f : files) {
    auto bf = OpenByteFile(k.dos, f);
    if (!bf) continue;
    ++st.files;
    for (int64_t i = 0; i < bf->Size() && i < (1 << 20); ++i) {
      if (bf->ReadByte() < 0) break;
      ++st.bytes;
    }
  }
  for (const std::string& s : subs) {
    if (st.steps > 200000) return;
    if (ChangeDir(k.dos, s) != DosErr::Ok) continue;
    WalkAll(k, st, depth + 1);
    ASSERT_EQ(ChangeDir(k.dos, ".."), DosErr::Ok);
  }
}

struct HostileImage : ::testing::Test {
  TempDir t;
  std::string img;
  void SetUp() override {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) GTEST_SKIP() << "mtools and dosfstools are not installed";
    img = t / "disk.img";
    ASSERT_EQ(Sh("mkfs.fat -n HOSTILE -C " + Q(img) + " 1440 >/dev/null"), 0);
    WriteFile(t / "big", std::string(5000, 'z'));
    Sh("mmd -i " + Q(img) + " ::/SUB ::/SUB/DEEP");
    Sh("mcopy -i " + Q(img) + " " + Q(t / "big") + " ::/SUB/DEEP/BIG.DAT");
    Sh("mcopy -i " + Q(img) + " " + Q(t / "big") + " ::/ROOT.DAT");
  }
  // The stored entry of a name in a directory (cluster 0: root).
  FatDirEntry EntryOf(uint32_t dirCluster, const std::string& name) {
    FatVolume v;
    FatFault f;
    EXPECT_TRUE(OpenFatVolume(img, v, f));
    std::vector<FatDirEntry> ents;
    EXPECT_TRUE(FatReadDir(v, dirCluster, ents, f));
    for (auto& e : ents)
      if (e.name == name) return e;
    ADD_FAILURE() << "no entry " << name;
    return {};
  }
  void Poke(uint64_t off, const std::string& bytes) {
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(off));
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  void PokeCluster(uint64_t entryOff, uint32_t cluster) {
    Poke(entryOff + 26, std::string{char(cluster & 0xFF), char(cluster >> 8)});
  }
  // Sets a FAT12 entry in both FATs of a 1.44M diskette.
  void SetFat12(uint32_t c, uint16_t val) {
    for (uint64_t fat : {512u, 512u + 9 * 512u}) {
      std::string cur = ReadAll(img).substr(fat + c * 3 / 2, 2);
      uint16_t w = uint8_t(cur[0]) | uint8_t(cur[1]) << 8;
      w = (c & 1) ? uint16_t((w & 0x000F) | (val << 4)) : uint16_t((w & 0xF000) | (val & 0xFFF));
      Poke(fat + c * 3 / 2, std::string{char(w & 0xFF), char(w >> 8)});
    }
  }
  Kivol k;
  HookRecorder h;
  void Mount() {
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err));
    h.Install(k);
    ASSERT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
  }
};

}  // namespace

TEST_F(HostileImage, DirectoriesThatContainThemselvesAreCutOff) {
  FatDirEntry sub = EntryOf(0, "SUB");
  FatDirEntry deep = EntryOf(sub.cluster, "DEEP");
  FatDirEntry big = EntryOf(deep.cluster, "BIG.DAT");
  // DEEP leads back to SUB, and BIG.DAT becomes a directory that is DEEP.
  PokeCluster(deep.offset, sub.cluster);
  Poke(big.offset + 11, std::string(1, char(0x10)));
  PokeCluster(big.offset, sub.cluster);
  Mount();
  WalkStats st;
  WalkAll(k, st);
  EXPECT_LE(st.dirs, 4u);
  EXPECT_TRUE(st.rcs.empty());
  EXPECT_TRUE(h.seen.empty());
  // The looping directory is listed but reads as empty.
  ASSERT_EQ(ChangeDir(k.dos, "A:\\SUB\\DEEP"), DosErr::Ok);
  EXPECT_EQ(ListCurrent(k).size(), 2u);
}

TEST_F(HostileImage, NamesHoldNoPathSyntax) {
  // Directory names that a path would take elsewhere: back to the root
  // (round and round for ever), or to another drive.
  struct Case { const char* raw; const char* shown; } cases[] = {
      {"///////////", "________.___"}, {"\\\\         ", "__"}, {"C:         ", "C_"}};
  for (const Case& c : cases) {
    std::remove(img.c_str());  // a fresh image for each case
    SetUp();
    FatDirEntry deep = EntryOf(EntryOf(0, "SUB").cluster, "DEEP");
    Poke(deep.offset, c.raw);
    Kivol kk;
    std::string err;
    ASSERT_TRUE(MapDrive(kk.dos, 'A', {img}, err));
    ASSERT_EQ(ChangeDir(kk.dos, "A:\\SUB"), DosErr::Ok);
    ASSERT_TRUE(ListCurrent(kk).count(c.shown)) << c.raw;
    ASSERT_EQ(ChangeDir(kk.dos, c.shown), DosErr::Ok) << c.raw;
    EXPECT_EQ(GetCurrentDir(kk.dos), std::string("A:\\SUB\\") + c.shown) << c.raw;
    EXPECT_TRUE(ListCurrent(kk).count("BIG.DAT")) << c.raw;
  }
}

TEST_F(HostileImage, ChainsThatLoopEndWhereTheyLoop) {
  FatDirEntry sub = EntryOf(0, "SUB");
  FatDirEntry root = EntryOf(0, "ROOT.DAT");
  SetFat12(sub.cluster, uint16_t(sub.cluster));        // a directory chained to itself
  SetFat12(root.cluster + 1, uint16_t(root.cluster));  // a file whose chain loops back
  Mount();
  WalkStats st;
  WalkAll(k, st);
  EXPECT_EQ(st.dirs, 3u);
  // The file's chain is cut at the loop, so its size cannot be read: a
  // device error in the data area, failed.
  auto f = OpenByteFile(k.dos, "ROOT.DAT");
  ASSERT_TRUE(f);
  int n = 0;
  h.seen.clear();
  while (f->ReadByte() >= 0) ++n;
  EXPECT_EQ(n, 1024);
  ASSERT_EQ(h.seen.size(), 1u);
  EXPECT_EQ(h.seen[0].code, 8);
  EXPECT_EQ(h.seen[0].area, 3);
}

TEST_F(HostileImage, ImageCutShortInsideADirectory) {
  FatDirEntry sub = EntryOf(0, "SUB");
  FatVolume v;
  FatFault f;
  ASSERT_TRUE(OpenFatVolume(img, v, f));
  uint64_t at = ClusterOffset(v, sub.cluster) + 40;
  ASSERT_EQ(truncate(img.c_str(), off_t(at)), 0);
  Mount();
  ASSERT_EQ(ChangeDir(k.dos, "SUB"), DosErr::Ok);
  SearchRec r;
  EXPECT_EQ(FindFirst(k.dos, "*.*", 0x12, r), DosErr::SectorNotFound);
  ASSERT_EQ(h.seen.size(), 1u);
  EXPECT_EQ(h.seen[0].code, 8);
  EXPECT_EQ(h.seen[0].extCode, 27);
  EXPECT_EQ(h.seen[0].area, 2);
  EXPECT_EQ(h.seen[0].errClass, 11);
  EXPECT_EQ(h.seen[0].action, 4);  // abort
  EXPECT_FALSE(h.seen[0].write);
  // Ignore reports success: nothing more is found there.
  h.answers = {DevAnswer::Ignore};
  EXPECT_EQ(FindFirst(k.dos, "*.*", 0x12, r), DosErr::NoMoreFiles);
}

TEST_F(HostileImage, ImpossibleBootSectorsAreUnknownMedia) {
  const std::string good = ReadAll(img);
  struct Patch { const char* what; size_t off; std::string bytes; } patches[] = {
      {"zero bytes per sector", 11, std::string("\0\0", 2)},
      {"odd bytes per sector", 11, std::string("\x01\x02", 2)},
      {"three sectors per cluster", 13, "\x03"},
      {"no reserved sectors", 14, std::string("\0\0", 2)},
      {"no FATs", 16, std::string("\0", 1)},
      {"FAT bigger than the disk", 22, "\xFF\xFF"},
      {"no sectors", 19, std::string("\0\0", 2)},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.what);
    WriteFile(img, good);
    Poke(p.off, p.bytes);
    Kivol kk;
    HookRecorder hh;
    hh.Install(kk);
    std::string err;
    ASSERT_TRUE(MapDrive(kk.dos, 'A', {img}, err));
    EXPECT_EQ(ChangeDir(kk.dos, "A:\\"), DosErr::UnknownMedia);
    ASSERT_EQ(hh.seen.size(), 1u);
    EXPECT_EQ(hh.seen[0].code, 7);
  }
}

// Random damage to the boot sector, FATs, directories and data: every walk
// ends, and no read leaves the image (the sanitizer builds check that too).
TEST_F(HostileImage, MutatedImagesNeverHangOrCrash) {
  std::string base = ReadAll(img);
  base.resize(40 * 512);  // boot, FATs, root and the first clusters; the rest is cut off
  std::mt19937 rng(20261220);
  const std::string fuzz = t / "fuzz.img";
  for (int round = 0; round < 300; ++round) {
    std::string m = base;
    int edits = 1 + int(rng() % 24);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % m.size();
      switch (rng() % 4) {
        case 0: m[at] = char(rng()); break;
        case 1: m[at] = char(0xFF); break;
        case 2: m[at] = 0; break;
        default: m[at] ^= char(1 << (rng() % 8)); break;
      }
    }
    if (rng() % 8 == 0) m.resize(rng() % m.size());
    WriteFile(fuzz, m);
    Kivol kk;
    HookRecorder hh;
    hh.answers = {round % 3 == 0 ? DevAnswer::Ignore : DevAnswer::Fail};
    hh.Install(kk);
    std::string err;
    ASSERT_TRUE(MapDrive(kk.dos, 'A', {fuzz}, err));
    if (ChangeDir(kk.dos, "A:\\") != DosErr::Ok) continue;
    WalkStats st;
    WalkAll(kk, st);
    EXPECT_LE(st.steps, 200000u) << "round " << round;
    std::string label;
    LabelSearch(kk.dos, label);
    uint64_t fr = 0;
    GetFreeClusters(kk.dos, fr);
  }
}
