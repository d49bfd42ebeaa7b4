// What every kind of medium in a drive must do alike, through the DOS
// services: the same small tree listed, read to the end, labelled, measured,
// and a directory that leads back into itself sealed.
#include <sys/stat.h>

#include <set>

#include "support/datahome.h"
#include "dos/dos.h"
#include "media/fat_image.h"
#include "media/iso_image.h"
#include "media/shortname.h"
#include "media/udf_image.h"
#include "support/dos_util.h"
#include "support/udf_writer.h"

namespace {

std::string Q(const std::string& s) { return "'" + s + "'"; }

// The tree every fixture builds, stamped 2001-02-03 04:05:06 local time:
//   README.TXT  "hello\n"
//   BIG.DAT     100,000 bytes, byte i = (i * 7 + i / 251) & 255
//   SUB\INNER.TXT "inner"
//   SUB\Long name here.text "long" (under a short name of the medium's making)
//   SUB\DEEP\   (empty)
//   SUB\LOOP\   (empty until MakeLoop turns it into a way back to SUB)
const char* kStamp = "2001-02-03 04:05:06";
constexpr uint16_t kDate = (21 << 9) | (2 << 5) | 3, kTime = (4 << 11) | (5 << 5) | 3;

std::string BigData() {
  std::string s(100000, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = char((i * 7 + i / 251) & 255);
  return s;
}

// The tree as host files under dir.
void HostTree(const std::string& dir) {
  ASSERT_EQ(Sh("mkdir -p " + Q(dir + "/SUB/DEEP") + " " + Q(dir + "/SUB/LOOP")), 0);
  WriteFile(dir + "/README.TXT", "hello\n");
  WriteFile(dir + "/BIG.DAT", BigData());
  WriteFile(dir + "/SUB/INNER.TXT", "inner");
  WriteFile(dir + "/SUB/Long name here.text", "long");
  ASSERT_EQ(Sh("find " + Q(dir) + " -mindepth 1 -exec touch -h -d '" + kStamp + "' {} +"), 0);
}

struct HostFx {
  static bool Usable() { return true; }
  static std::string Make(TempDir& t, const std::string& name) {
    std::string dir = t / name;
    HostTree(dir);
    return dir;
  }
  static constexpr const char* kLabel = nullptr;  // no label
  static constexpr bool kLabelWritable = true;     // remembered for the directory
  static constexpr uint8_t kFileAttr = 0x20;
  static void MakeLoop(const std::string& src) {
    ASSERT_EQ(rmdir((src + "/SUB/LOOP").c_str()), 0);
    ASSERT_EQ(symlink("..", (src + "/SUB/LOOP").c_str()), 0);
  }
  static void ExpectSpace(uint64_t spc, uint64_t bps, uint64_t freeClusters) {
    EXPECT_EQ(spc, 1u);
    EXPECT_GT(bps * freeClusters, 0u);
  }
};

struct FatFx {
  static bool Usable() { return HaveTool("mkfs.fat") && HaveTool("mcopy") && HaveTool("mmd"); }
  static std::string Make(TempDir& t, const std::string& name) {
    std::string img = t / name, files = t / (name + ".files");
    HostTree(files);
    EXPECT_EQ(Sh("mkfs.fat -n CONTRACT -C " + Q(img) + " 1440 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -s -m -i " +
                 Q(img) + " " + Q(files) + "/* ::/"),
              0);
    return img;
  }
  static constexpr const char* kLabel = "CONTRACT   ";
  static constexpr bool kLabelWritable = true;
  static constexpr uint8_t kFileAttr = 0x20;
  // SUB\LOOP's first cluster becomes SUB's own.
  static void MakeLoop(const std::string& img) {
    FatVolume v;
    FatFault f;
    ASSERT_TRUE(OpenFatVolume(img, v, f));
    std::vector<FatDirEntry> root, sub;
    ASSERT_TRUE(FatReadDir(v, 0, root, f));
    uint32_t subCluster = 0;
    for (auto& e : root)
      if (e.name == "SUB") subCluster = e.cluster;
    ASSERT_TRUE(FatReadDir(v, subCluster, sub, f));
    uint64_t at = 0;
    for (auto& e : sub)
      if (e.name == "LOOP") at = e.offset;
    ASSERT_GT(at, 0u);
    std::string lo{char(subCluster & 0xFF), char(subCluster >> 8)};
    std::fstream io(img, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(std::streamoff(at + 26));
    io.write(lo.data(), 2);
  }
  static void ExpectSpace(uint64_t spc, uint64_t bps, uint64_t freeClusters) {
    EXPECT_EQ(spc, 1u);
    EXPECT_EQ(bps, 512u);
    // 2,847 clusters, less what the tree takes (100,000 bytes are 196 clusters).
    EXPECT_GT(freeClusters, 2600u);
    EXPECT_LT(freeClusters, 2847u - 196u);
  }
};

struct IsoFx {
  static bool Usable() { return HaveTool("xorriso"); }
  static std::string Make(TempDir& t, const std::string& name) {
    std::string img = t / name, files = t / (name + ".files");
    HostTree(files);
    EXPECT_EQ(Sh("xorriso -as mkisofs -quiet -V CONTRACT -o " + Q(img) + " " + Q(files) + " 2>/dev/null"), 0);
    return img;
  }
  static constexpr const char* kLabel = "CONTRACT   ";
  static constexpr bool kLabelWritable = false;
  static constexpr uint8_t kFileAttr = 0x01;
  // SUB\LOOP's extent becomes SUB's own (both byte orders of the field).
  static void MakeLoop(const std::string& path) {
    IsoImage img;
    MediumFault f;
    ASSERT_TRUE(OpenIsoImage(path, img, f));
    std::vector<IsoRecord> root, sub;
    ASSERT_TRUE(IsoReadDir(img, img.rootExtent, img.rootSize, false, root, f));
    const IsoRecord* s = nullptr;
    for (auto& r : root)
      if (r.id == "SUB") s = &r;
    ASSERT_TRUE(s);
    ASSERT_TRUE(IsoReadDir(img, s->extent, s->size, false, sub, f));
    uint64_t at = 0;
    for (auto& r : sub)
      if (r.id == "LOOP") at = r.offset;
    ASSERT_GT(at, 0u);
    uint32_t e = s->extent;
    std::string both{char(e), char(e >> 8), char(e >> 16), char(e >> 24),
                     char(e >> 24), char(e >> 16), char(e >> 8), char(e)};
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(std::streamoff(at + 2));
    io.write(both.data(), 8);
  }
  static void ExpectSpace(uint64_t spc, uint64_t bps, uint64_t freeClusters) {
    EXPECT_EQ(spc, 1u);
    EXPECT_EQ(bps, 2048u);
    EXPECT_EQ(freeClusters, 0u);
  }
};

// SUB\LOOP's identifier comes to name SUB's own entry (its tag made whole
// again), in any UDF image.
void UdfMakeLoop(const std::string& path) {
  UdfVolume v;
  MediumFault f;
  ASSERT_TRUE(OpenUdfVolume(path, v, f));
  UdfNode root, sub;
  std::vector<UdfName> names;
  ASSERT_TRUE(UdfReadNode(v, v.root, root, 2, f));
  ASSERT_TRUE(UdfReadDir(v, root, names, f));
  auto named = [&](const char* n) {
    for (const UdfName& e : names)
      if (e.name == n) return e;
    ADD_FAILURE() << "no " << n;
    return UdfName();
  };
  const UdfAddr subAddr = named("SUB").icb;
  ASSERT_TRUE(UdfReadNode(v, subAddr, sub, 2, f));
  ASSERT_TRUE(UdfReadDir(v, sub, names, f));
  uint64_t at = 0;
  ASSERT_TRUE(UdfDataOffset(v, sub, named("LOOP").offset, at, f));
  std::string addr = udf_writer::Le32(subAddr.block) + std::string{char(subAddr.part), char(subAddr.part >> 8)};
  ASSERT_TRUE(udf_writer::Poke(path, at + 24, addr));
  ASSERT_TRUE(udf_writer::Reseal(path, at));
}

// UDF images: as a CD is, but for the loop.
struct UdfDiscFx {
  static void ExpectSpace(uint64_t spc, uint64_t bps, uint64_t freeClusters) {
    EXPECT_EQ(spc, 1u);
    EXPECT_EQ(bps, 2048u);
    EXPECT_EQ(freeClusters, 0u);
  }
  static constexpr const char* kLabel = "CONTRACT   ";
  static constexpr bool kLabelWritable = false;
  static constexpr uint8_t kFileAttr = 0x01;
  static void MakeLoop(const std::string& path) { UdfMakeLoop(path); }
};

// The tests' own writer: a 2.60 disc on a metadata partition.
struct UdfFx : UdfDiscFx {
  static bool Usable() { return true; }
  static std::string Make(TempDir& t, const std::string& name) {
    std::string img = t / name, files = t / (name + ".files");
    HostTree(files);
    udf_writer::Options o;
    o.revision = 0x0260;
    o.map = udf_writer::Map::Metadata;
    o.volumeId = "CONTRACT";
    EXPECT_TRUE(udf_writer::Write(img, udf_writer::FromHost(files), o));
    return img;
  }
};

// A bridge disc of genisoimage: ISO 9660 and UDF 1.02, read through UDF.
struct UdfBridgeFx : UdfDiscFx {
  static bool Usable() { return HaveTool("genisoimage"); }
  static std::string Make(TempDir& t, const std::string& name) {
    std::string img = t / name, files = t / (name + ".files");
    HostTree(files);
    EXPECT_EQ(Sh("genisoimage -quiet -udf -V CONTRACT -o " + Q(img) + " " + Q(files) + " 2>/dev/null"), 0);
    return img;
  }
};

template <class Fx>
struct MediumContract : ::testing::Test {
  DataHome data;  // labels given to directories go here
  TempDir t;
  Kivol k;
  HookRecorder h;
  std::string src;
  void SetUp() override {
    if (!Fx::Usable()) GTEST_SKIP() << "the tools to make this medium are not installed";
    src = Fx::Make(t, "MEDIUM");
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'D', {src}, err)) << err;
    h.Install(k);
    ASSERT_EQ(ChangeDir(k.dos, "D:\\"), DosErr::Ok);
  }
};

using Kinds = ::testing::Types<HostFx, FatFx, IsoFx, UdfFx, UdfBridgeFx>;
TYPED_TEST_SUITE(MediumContract, Kinds);

TYPED_TEST(MediumContract, ListsNamesSizesDatesAndAttributes) {
  Kivol& k = this->k;
  auto root = ListCurrent(k);
  std::set<std::string> names;
  for (auto& [n, r] : root) names.insert(n);
  EXPECT_EQ(names, (std::set<std::string>{"BIG.DAT", "README.TXT", "SUB"}));
  ASSERT_TRUE(root.count("README.TXT") && root.count("SUB") && root.count("BIG.DAT"));
  EXPECT_EQ(root["README.TXT"].size, 6u);
  EXPECT_EQ(root["BIG.DAT"].size, 100000u);
  EXPECT_EQ(root["README.TXT"].attr, TypeParam::kFileAttr);
  EXPECT_EQ(root["README.TXT"].date, kDate);
  EXPECT_EQ(root["README.TXT"].time, kTime);
  EXPECT_EQ(root["SUB"].attr & 0x10, 0x10);
  EXPECT_EQ(root["SUB"].size, 0u);

  ASSERT_EQ(ChangeDir(k.dos, "SUB"), DosErr::Ok);
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\SUB");
  auto sub = ListCurrent(k);
  // Every entry keeps the name the medium itself holds beside its 8.3 name.
  std::set<std::string> real;
  for (auto& [n, r] : sub) {
    real.insert(r.realName);
    EXPECT_TRUE(n == "." || n == ".." || IsValidShortName(n)) << n;
  }
  EXPECT_EQ(real, (std::set<std::string>{".", "..", "DEEP", "INNER.TXT", "LOOP", "Long name here.text"}));
  EXPECT_EQ(sub.size(), 6u);
  EXPECT_EQ(sub["INNER.TXT"].size, 5u);

  // Patterns and the attribute mask select as DOS does.
  SearchRec r;
  ASSERT_EQ(FindFirst(k.dos, "*.TXT", 0x16, r), DosErr::Ok);
  EXPECT_EQ(r.name, "INNER.TXT");
  EXPECT_EQ(FindNext(k.dos, r), DosErr::NoMoreFiles);
  // Directories only when asked for; the files in the order the medium
  // holds them, which follows the host folder the image was made from.
  std::set<std::string> files, plain;
  for (auto e = FindFirst(k.dos, "*.*", 0, r); e == DosErr::Ok; e = FindNext(k.dos, r)) files.insert(r.name);
  for (auto& [n, e] : sub)
    if (!(e.attr & 0x10)) plain.insert(n);
  EXPECT_EQ(plain.size(), 2u);  // INNER.TXT and the long name's
  EXPECT_EQ(files, plain);
  EXPECT_EQ(FindFirst(k.dos, "*.XYZ", 0x16, r), DosErr::FileNotFound);

  ASSERT_EQ(ChangeDir(k.dos, "DEEP"), DosErr::Ok);
  EXPECT_EQ(ListCurrent(k).size(), 2u);  // "." and ".." only
  EXPECT_EQ(ChangeDir(k.dos, "D:\\SUB\\NOWHERE"), DosErr::PathNotFound);
  EXPECT_EQ(ChangeDir(k.dos, "\\README.TXT"), DosErr::PathNotFound);  // a file is no directory
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\SUB\\DEEP");
  ASSERT_EQ(ChangeDir(k.dos, "..\\.."), DosErr::Ok);
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\");
  EXPECT_TRUE(this->h.seen.empty());
}

TYPED_TEST(MediumContract, ByteFilesReadToTheEndAndSeek) {
  Kivol& k = this->k;
  const std::string big = BigData();
  auto f = OpenByteFile(k.dos, "BIG.DAT");
  ASSERT_TRUE(f);
  ASSERT_EQ(f->Size(), 100000);
  std::string got;
  for (int b; (b = f->ReadByte()) >= 0;) got += char(b);
  EXPECT_TRUE(got == big) << "read " << got.size() << " bytes";
  EXPECT_EQ(f->ReadByte(), -1);
  for (int64_t at : {99999, 65535, 65536, 0, 512, 511}) {
    ASSERT_TRUE(f->Seek(at));
    EXPECT_EQ(f->ReadByte(), uint8_t(big[size_t(at)])) << at;
  }
  ASSERT_TRUE(f->Seek(100000));
  EXPECT_EQ(f->ReadByte(), -1);
  EXPECT_FALSE(f->Seek(-1));
  // Block reads, small and large, from the buffer and past it, and at the end.
  struct Block { int64_t at, n, want; } blocks[] = {
      {0, 10, 10}, {5, 70000, 70000}, {65530, 12, 12}, {99990, 100, 10}, {3, 99997, 99997}, {100000, 5, 0}};
  for (const Block& b : blocks) {
    ASSERT_TRUE(f->Seek(b.at));
    if (b.at == 65530) {  // from a full buffer
      ASSERT_GE(f->ReadByte(), 0);
      ASSERT_TRUE(f->Seek(b.at));
    }
    std::string out(size_t(b.n), '\0');
    ASSERT_EQ(f->Read(out.data(), b.n), b.want) << b.at;
    EXPECT_TRUE(out.substr(0, size_t(b.want)) == big.substr(size_t(b.at), size_t(b.want))) << b.at;
    EXPECT_EQ(f->ReadByte(), b.at + b.want < 100000 ? uint8_t(big[size_t(b.at + b.want)]) : -1) << b.at;
  }

  auto inner = OpenByteFile(k.dos, "sub\\inner.txt");  // through a path, in any case
  ASSERT_TRUE(inner);
  std::string s;
  for (int b; (b = inner->ReadByte()) >= 0;) s += char(b);
  EXPECT_EQ(s, "inner");
  EXPECT_FALSE(OpenByteFile(k.dos, "SUB"));        // a directory
  EXPECT_FALSE(OpenByteFile(k.dos, "NONE.TXT"));
  EXPECT_FALSE(OpenByteFile(k.dos, "NONE\\INNER.TXT"));
  EXPECT_TRUE(this->h.seen.empty());
}

TYPED_TEST(MediumContract, LabelsAsTheMediumHoldsThem) {
  Kivol& k = this->k;
  std::string label;
  if (TypeParam::kLabel) {
    ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
    EXPECT_EQ(label, TypeParam::kLabel);
  } else {
    EXPECT_EQ(LabelSearch(k.dos, label), DosErr::FileNotFound);
  }
  if (TypeParam::kLabelWritable) {
    EXPECT_EQ(LabelCreate(k.dos, "NEW NAME   "), DosErr::Ok);
    ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
    EXPECT_EQ(label, "NEW NAME   ");
    EXPECT_EQ(ListCurrent(k).size(), 3u);  // the label is no file, and the tree is intact
    EXPECT_TRUE(this->h.seen.empty());
  } else {
    // Refused as a write-protected disk through the dialogue.
    EXPECT_EQ(LabelCreate(k.dos, "NEW NAME   "), DosErr::WriteProtected);
    ASSERT_EQ(this->h.seen.size(), 1u);
    EXPECT_EQ(this->h.seen[0].code, 0);
    EXPECT_TRUE(this->h.seen[0].write);
    EXPECT_EQ(this->h.seen[0].drive, 3);
  }
}

TYPED_TEST(MediumContract, FreeSpaceAsTheMediumCountsIt) {
  uint64_t spc = 0, bps = 0, fr = 0;
  ASSERT_EQ(GetAllocInfo(this->k.dos, spc, bps), DosErr::Ok);
  ASSERT_EQ(GetFreeClusters(this->k.dos, fr), DosErr::Ok);
  TypeParam::ExpectSpace(spc, bps, fr);
}

TYPED_TEST(MediumContract, ADirectoryLeadingBackIntoItselfReadsAsEmpty) {
  Kivol& k = this->k;
  TypeParam::MakeLoop(this->src);
  ASSERT_EQ(ChangeDir(k.dos, "D:\\"), DosErr::Ok);
  ASSERT_EQ(ChangeDir(k.dos, "SUB"), DosErr::Ok);
  auto sub = ListCurrent(k);
  ASSERT_TRUE(sub.count("LOOP"));
  EXPECT_TRUE(sub["LOOP"].attr & 0x10);
  ASSERT_EQ(ChangeDir(k.dos, "LOOP"), DosErr::Ok);
  auto loop = ListCurrent(k);
  EXPECT_EQ(loop.size(), 2u);  // "." and ".." and nothing of SUB
  EXPECT_FALSE(loop.count("INNER.TXT"));
  EXPECT_EQ(ChangeDir(k.dos, "DEEP"), DosErr::PathNotFound);
  ASSERT_EQ(ChangeDir(k.dos, ".."), DosErr::Ok);
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\SUB");
}

TYPED_TEST(MediumContract, AnotherMediumInTheDriveStartsAtItsRoot) {
  Kivol& k = this->k;
  ASSERT_EQ(ChangeDir(k.dos, "SUB\\DEEP"), DosErr::Ok);
  // The same tree made afresh and put in place of the first one.
  std::string again = TypeParam::Make(this->t, "AGAIN");
  ASSERT_EQ(rename(this->src.c_str(), (this->src + ".old").c_str()), 0);
  ASSERT_EQ(rename(again.c_str(), this->src.c_str()), 0);
  auto root = ListCurrent(k);
  EXPECT_TRUE(root.count("README.TXT"));
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\");
  // And a drive whose source is gone is not ready.
  ASSERT_EQ(rename(this->src.c_str(), (this->src + ".gone").c_str()), 0);
  SearchRec r;
  EXPECT_EQ(FindFirst(k.dos, "*.*", 0x16, r), DosErr::NotReady);
  ASSERT_EQ(this->h.seen.size(), 1u);
  EXPECT_EQ(this->h.seen[0].code, 2);
}

}  // namespace
