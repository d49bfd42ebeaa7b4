/*
 * Checks a DOS-style drive that reads FAT image files against mtools and dosfstools, used as the
 * independent reference. The tests build images with mkfs.fat in a temporary directory, map them
 * to a drive letter with MapDrive and enter the drive with ChangeDir; the searches and label calls
 * then act on the current drive and directory. Walk and MdirListing turn the two views of an image
 * into the same Listing form, and Contents drops the path keys for the comparison. For device
 * errors a HookRecorder notes each call and replays the answers a test has queued.
 */
#include <sys/stat.h>

#include <set>
#include <sstream>

#include "dos/runerror.h"
#include "dos/dos.h"
#include "media/fat_image.h"
#include "support/dos_util.h"

namespace {

bool HaveFatTools() { return HaveTool("mkfs.fat") && HaveTool("mcopy") && HaveTool("mdir"); }
// A macro and not a function: GTEST_SKIP returns from the function it stands in, which must be the
// test body.
#define NEED_FAT_TOOLS() \
  if (!HaveFatTools()) GTEST_SKIP() << "mtools and dosfstools are not installed"

std::string Q(const std::string& s) { return "'" + s + "'"; }

// One line of a directory listing: name, size (-1 for a directory), date.
struct Line {
  std::string name;
  int64_t size;
  uint16_t date;
  // Order goes by name alone while equality also compares size and date: X.C of 5 bytes and X.C of
  // 6 take the same place in a set but still compare as different.
  bool operator<(const Line& o) const { return name < o.name; }
  bool operator==(const Line& o) const { return name == o.name && size == o.size && date == o.date; }
};
void PrintTo(const Line& l, std::ostream* os) { *os << l.name << " " << l.size << " " << l.date; }
using Listing = std::map<std::string, std::set<Line>>;  // directory path -> entries

// The directories' contents, whatever names the paths were given in.
std::multiset<std::set<Line>> Contents(const Listing& l) {
  std::multiset<std::set<Line>> r;
  for (auto& [dir, set] : l) r.insert(set);
  return r;
}

// What `mdir -/ -a` shows, directory by directory.
Listing MdirListing(const std::string& img) {
  Listing out;
  std::istringstream in(ShOut("mdir -/ -a -i " + Q(img) + " :: 2>/dev/null"));
  std::string line, dir;
  while (std::getline(in, line)) {
    // rfind with position 0 tests for a prefix; it is 16 characters long, so substr(16) leaves the
    // path, such as "/SUB".
    if (line.rfind("Directory for ::", 0) == 0) {
      dir = line.substr(16);
      out[dir];
      continue;
    }
    if (dir.empty() || line.size() < 40 || line[0] == ' ') continue;
    // Fixed columns: the name in 0 to 7, the extension in 9 to 11, size and date from 12 on. A
    // padded "README  " and "TXT" become README.TXT, and "." with a blank extension stays ".".
    std::string base = line.substr(0, 8), ext = line.substr(9, 3);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    std::istringstream rest(line.substr(12));
    std::string size, date;
    rest >> size >> date;
    Line l;
    l.name = ext.empty() ? base : base + "." + ext;
    l.size = size == "<DIR>" ? -1 : std::stoll(size);
    l.date = DosDateOf(std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2)), std::stoi(date.substr(8, 2)));
    out[dir].insert(l);
  }
  return out;
}

// The same, read through the drive: a depth-first walk by names and "..".
void Walk(Kivol& k, const std::string& dir, Listing& out, int depth = 0) {
  ASSERT_LT(depth, 70);
  SearchRec r;
  std::vector<std::string> subs;
  auto& set = out[dir];
  // 0x16 asks for directories (0x10), system (0x04) and hidden (0x02) entries; the label bit 0x08
  // is left out.
  for (int rc = FindFirst(k.dos, "*.*", 0x16, r); rc == 0; rc = FindNext(k.dos, r)) {
    bool isDir = r.attr & 0x10;
    set.insert({r.name, isDir ? -1 : int64_t(r.size), r.date});
    if (isDir && r.name[0] != '.') subs.push_back(r.name);
  }
  // Subdirectories are entered after the search has run to its end, since ChangeDir moves the
  // current directory the search works in. "." and ".." are listed but not entered, or the walk
  // would circle.
  for (const std::string& s : subs) {
    ASSERT_EQ(ChangeDir(k.dos, s), DosErr::Ok) << s;
    Walk(k, dir == "/" ? "/" + s : dir + "/" + s, out, depth + 1);
    ASSERT_EQ(ChangeDir(k.dos, ".."), DosErr::Ok);
  }
}

// A populated image: files with long names, hidden and read-only files,
// nested directories, and a label unless none is given.
void Populate(const TempDir& t, const std::string& img) {
  WriteFile(t / "small.txt", "hello");
  WriteFile(t / "big.bin", std::string(70000, 'b'));
  Sh("mmd -i " + Q(img) + " ::/SUB ::/SUB/DEEP '::/Long Folder Name'");
  Sh("mcopy -i " + Q(img) + " " + Q(t / "small.txt") + " ::/README.TXT");
  Sh("mcopy -i " + Q(img) + " " + Q(t / "big.bin") + " '::/SUB/A very long file name.data'");
  Sh("mcopy -i " + Q(img) + " " + Q(t / "small.txt") + " ::/SUB/DEEP/X.C");
  Sh("mcopy -i " + Q(img) + " " + Q(t / "small.txt") + " '::/Long Folder Name/HIDDEN.SYS'");
  Sh("mattrib -i " + Q(img) + " +h +s '::/Long Folder Name/HIDDEN.SYS'");
  Sh("mattrib -i " + Q(img) + " +r ::/README.TXT");
}

struct ImageKind {
  const char* what;
  const char* mkfs;  // arguments before the image
  int kb;
};
// The small sizes leave the FAT type to mkfs.fat. FAT32 needs at least 65525 clusters: 40960 KiB
// are 81920 sectors, and one sector per cluster keeps the count above that.
const ImageKind kKinds[] = {
    {"FAT12 160K", "", 160},        {"FAT12 360K", "", 360},    {"FAT12 1.44M", "", 1440},
    {"FAT12 2.88M", "", 2880},      {"FAT16 16M", "-F 16", 16384},
    {"FAT32 40M", "-F 32 -s 1", 40960},
};

}  // namespace

TEST(FatImage, EveryKindListsAsMdirDoes) {
  NEED_FAT_TOOLS();
  for (const ImageKind& kind : kKinds) {
    SCOPED_TRACE(kind.what);
    TempDir t;
    std::string img = t / "disk.img";
    ASSERT_EQ(Sh(std::string("mkfs.fat ") + kind.mkfs + " -n KIVOLTEST -C " + Q(img) + " " +
                 std::to_string(kind.kb) + " >/dev/null"), 0);
    Populate(t, img);
    Kivol k;
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err)) << err;
    ASSERT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
    Listing mine;
    Walk(k, "/", mine);
    Listing theirs = MdirListing(img);
    ASSERT_EQ(mine.size(), 4u);
    EXPECT_EQ(Contents(mine), Contents(theirs));

    // Attributes as stored, label, free space.
    auto root = ListCurrent(k);
    // 0x21 is archive (0x20) plus the read-only bit that Populate sets; HIDDEN.SYS below has 0x20
    // + 0x04 + 0x02 = 0x26.
    EXPECT_EQ(root["README.TXT"].attr, 0x21);
    EXPECT_EQ(root["SUB"].attr, 0x10);
    EXPECT_FALSE(root.count("KIVOLTEST"));  // the label is no file
    ASSERT_EQ(ChangeDir(k.dos, "\\longfo~1"), DosErr::Ok);
    EXPECT_EQ(ListCurrent(k)["HIDDEN.SYS"].attr, 0x26);
    EXPECT_FALSE(ListCurrent(k, 0x12).count("HIDDEN.SYS"));  // system files stay out of the walk
    EXPECT_EQ(GetCurrentDir(k.dos), "A:\\LONGFO~1");
    std::string label;
    ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
    EXPECT_EQ(label, "KIVOLTEST  ");
    uint64_t spc, bps, fr;
    ASSERT_EQ(GetAllocInfo(k.dos, spc, bps), DosErr::Ok);
    ASSERT_EQ(GetFreeClusters(k.dos, fr), DosErr::Ok);
    // mdir groups the digits of the free space with blanks; tr joins them so that the number can
    // be compared with the product of the drive's own figures.
    std::string free = ShOut("mdir -i " + Q(img) + " :: | grep 'bytes free' | tr -d ' ' | sed 's/bytesfree//'");
    EXPECT_EQ(std::to_string(spc * bps * fr), free.substr(0, free.find('\n')));

    // Byte file along the cluster chain.
    ASSERT_EQ(ChangeDir(k.dos, "A:\\SUB"), DosErr::Ok);
    auto f = OpenByteFile(k.dos, "AVERYL~1.DAT");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Size(), 70000);
    // 70000 bytes are 136 sectors of 512 and 368 bytes more, so the count comes out only if the
    // chain is followed to its last, partly filled sector.
    int n = 0;
    while (f->ReadByte() == 'b') ++n;
    EXPECT_EQ(n, 70000);
    // Files the user names for catalogs are no files on an image.
    std::string host;
    EXPECT_FALSE(UserFileHostPath(k.dos, "A:\\README.TXT", false, host));
  }
}

TEST(FatImage, FirstFatPartitionOfAnMbrImage) {
  NEED_FAT_TOOLS();
  TempDir t;
  std::string img = t / "hd.img";
  ASSERT_EQ(Sh("truncate -s 40M " + Q(img) + " && mkfs.fat -F 32 -n PARTED --offset 2048 " + Q(img) +
               " 39936 >/dev/null"), 0);
  // The partition table: one entry, type 0Ch, from sector 2048.
  std::string mbr(512, '\0');
  // The fields are little-endian: 00 08 00 00 is start sector 2048, 00 38 01 00 is 13800h = 79872
  // sectors, the 39936 KiB given to mkfs.fat. The entry goes to offset 446, and 55 AA closes the
  // sector.
  const unsigned char entry[16] = {0, 0, 0, 0, 0x0C, 0, 0, 0, 0x00, 0x08, 0, 0, 0x00, 0x38, 0x01, 0};
  mbr.replace(446, 16, reinterpret_cast<const char*>(entry), 16);
  mbr[510] = char(0x55);
  mbr[511] = char(0xAA);
  {
    // Opening for both in and out keeps the rest of the image; out alone would truncate the file
    // to nothing.
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    f.write(mbr.data(), 512);
  }
  WriteFile(t / "x.txt", "x");
  ASSERT_EQ(Sh("mcopy -i " + Q(img + "@@1M") + " " + Q(t / "x.txt") + " ::/INPART.TXT"), 0);
  Kivol k;
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'D', {img}, err));
  ASSERT_EQ(ChangeDir(k.dos, "D:\\"), DosErr::Ok);
  EXPECT_TRUE(ListCurrent(k).count("INPART.TXT"));
  std::string label;
  ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
  EXPECT_EQ(label, "PARTED     ");
}

TEST(FatLabel, WritesOnlyTheLabelAndStaysSound) {
  NEED_FAT_TOOLS();
  for (const char* mk : {"-C", "-F 32 -s 1 -C"}) {
    SCOPED_TRACE(mk);
    TempDir t;
    std::string img = t / "disk.img";
    int kb = std::string(mk).find("32") != std::string::npos ? 40960 : 1440;
    ASSERT_EQ(Sh(std::string("mkfs.fat ") + mk + " " + Q(img) + " " + std::to_string(kb) + " >/dev/null"), 0);
    Populate(t, img);
    std::string before = ReadAll(img);
    Kivol k;
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err));
    ASSERT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
    std::string label;
    // mkfs.fat without -n leaves no label entry in the root, so there is nothing to find, whatever
    // the boot sector's label field holds.
    EXPECT_EQ(LabelSearch(k.dos, label), DosErr::FileNotFound);
    ASSERT_EQ(LabelCreate(k.dos, "BACKUP     "), DosErr::Ok);
    EXPECT_EQ(ShOut("mlabel -s -i " + Q(img) + " ::"), " Volume label is BACKUP     \n");
    EXPECT_EQ(Sh("fsck.fat -n " + Q(img) + " >/dev/null 2>&1"), 0) << ShOut("fsck.fat -n " + Q(img));
    ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
    EXPECT_EQ(label, "BACKUP     ");

    // Only the label entry and the boot sector's label field changed.
    std::string after = ReadAll(img);
    ASSERT_EQ(after.size(), before.size());
    std::vector<size_t> diff;
    for (size_t i = 0; i < after.size(); ++i)
      if (after[i] != before[i]) diff.push_back(i);
    ASSERT_FALSE(diff.empty());
    // The label field starts at byte 71 of a FAT32 boot sector and at byte 43 on FAT12 and FAT16;
    // FAT32 keeps a copy of the boot sector in sector 6.
    size_t sig = std::string(mk).find("32") != std::string::npos ? 71 : 43;
    for (size_t i : diff) {
      bool bootLabel = (i >= sig && i < sig + 11) || (i >= 6 * 512 + sig && i < 6 * 512 + sig + 11);
      // The last changed byte lies somewhere in the 32-byte entry, so the entry's other changed
      // bytes are at most 31 before it. This relies on the root directory lying behind both boot
      // sectors.
      bool inEntry = i >= diff.back() - 31;  // the one directory entry, last in the image
      EXPECT_TRUE(bootLabel || inEntry) << "byte " << i;
    }

    // Renaming keeps one label entry.
    ASSERT_EQ(LabelRename(k.dos, "RENAMED    "), DosErr::Ok);
    EXPECT_EQ(ShOut("mlabel -s -i " + Q(img) + " ::"), " Volume label is RENAMED    \n");
    EXPECT_EQ(Sh("fsck.fat -n " + Q(img) + " >/dev/null 2>&1"), 0);
    Listing mine;
    ASSERT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
    Walk(k, "/", mine);
    EXPECT_EQ(Contents(mine), Contents(MdirListing(img)));
  }
}

TEST(FatLabel, ReadOnlyImageIsWriteProtectedEvenForRoot) {
  NEED_FAT_TOOLS();
  TempDir t;
  std::string img = t / "disk.img";
  ASSERT_EQ(Sh("mkfs.fat -n ORIGINAL -C " + Q(img) + " 720 >/dev/null"), 0);
  // Root may open a 0444 file for writing, so under root the refusal cannot come from a failed
  // open.
  chmod(img.c_str(), 0444);
  std::string before = ReadAll(img);
  Kivol k;
  HookRecorder h;
  h.Install(k);
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'B', {img}, err));
  ASSERT_EQ(ChangeDir(k.dos, "B:\\"), DosErr::Ok);
  EXPECT_EQ(LabelRename(k.dos, "CHANGED    "), DosErr::WriteProtected);
  ASSERT_EQ(h.seen.size(), 1u);
  // 0 is the critical-error code for write protection, 19 the DOS extended error for the same
  // fault; drive 1 is B.
  EXPECT_EQ(h.seen[0].code, 0);
  EXPECT_EQ(h.seen[0].extCode, 19);
  EXPECT_EQ(h.seen[0].drive, 1);
  EXPECT_EQ(h.seen[0].errClass, 11);  // media
  EXPECT_EQ(h.seen[0].action, 7);
  EXPECT_TRUE(h.seen[0].write);
  EXPECT_EQ(ReadAll(img), before);
  // Retry once the diskette's tab is moved.
  h.seen.clear();
  // The hook makes the file writable while the error is being handled, so the retry succeeds. Fail
  // stands ready in case a second error came.
  h.answers = {DevAnswer::Retry, DevAnswer::Fail};
  h.onCall = [&] { chmod(img.c_str(), 0644); };
  EXPECT_EQ(LabelRename(k.dos, "CHANGED    "), DosErr::Ok);
  EXPECT_EQ(ShOut("mlabel -s -i " + Q(img) + " ::"), " Volume label is CHANGED    \n");
}

TEST(FatDiskettes, InsertedInTurnThenTheDriveIsEmpty) {
  NEED_FAT_TOOLS();
  TempDir t;
  for (int i = 1; i <= 2; ++i)
    ASSERT_EQ(Sh("mkfs.fat -n DISK" + std::to_string(i) + " -C " + Q(t / ("d" + std::to_string(i) + ".img")) +
                 " 360 >/dev/null"), 0);
  Kivol k;
  HookRecorder h;
  h.Install(k);
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'A', {t / "d1.img", t / "d2.img"}, err));
  std::string label;
  for (const char* want : {"DISK1      ", "DISK2      "}) {
    ASSERT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
    ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
    EXPECT_EQ(label, want);
    // Drive 0 is A. Each call finishes with the current diskette, so the next ChangeDir meets the
    // next image and, after the second, none.
    VolumeJoined(k.dos, 0);
  }
  EXPECT_TRUE(h.seen.empty());
  EXPECT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::NotReady);
  ASSERT_EQ(h.seen.size(), 1u);
  EXPECT_EQ(h.seen[0].code, 2);
  // Ignore lets the search report success with nothing found.
  h.answers = {DevAnswer::Ignore};
  k.dos.currentDrive = 0;
  SearchRec r;
  EXPECT_EQ(FindFirst(k.dos, "*.*", 0x12, r), DosErr::NoMoreFiles);
}

TEST(FatDiskettes, MissingImageRetriesUntilItIsThere) {
  NEED_FAT_TOOLS();
  TempDir t;
  std::string img = t / "late.img";
  Kivol k;
  HookRecorder h;
  h.Install(k);
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err));
  EXPECT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::NotReady);
  h.seen.clear();
  h.answers = {DevAnswer::Retry, DevAnswer::Fail};
  h.onCall = [&] { Sh("mkfs.fat -n LATE -C " + Q(img) + " 360 >/dev/null"); };
  EXPECT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
  std::string label;
  ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
  EXPECT_EQ(label, "LATE       ");
  // A file that holds no FAT file system is an unknown medium.
  WriteFile(img, std::string(368640, 'x'));
  h.seen.clear();
  h.onCall = nullptr;
  h.answers = {DevAnswer::Fail};
  // The file now holds plain text of exactly 360 * 1024 = 368640 bytes, so the right size alone
  // does not make a diskette.
  EXPECT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::UnknownMedia);
  ASSERT_EQ(h.seen.size(), 1u);
  EXPECT_EQ(h.seen[0].code, 7);
  EXPECT_EQ(h.seen[0].area, 0);
}

TEST(FatImage, DisketteWithoutParameterBlockByItsMediaByte) {
  NEED_FAT_TOOLS();
  TempDir t;
  std::string img = t / "old.img";
  // mkfs.fat lays out 360K as DOS did; the boot sector's block is then wiped.
  ASSERT_EQ(Sh("mkfs.fat -C " + Q(img) + " 360 >/dev/null"), 0);
  Populate(t, img);
  Listing before = MdirListing(img);
  {
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    // Only sector 0 is wiped. The FAT begins in sector 1, and its first byte is the media byte
    // that remains to tell the format.
    f.write(std::string(512, '\0').data(), 512);
  }
  Kivol k;
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err));
  ASSERT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
  Listing mine;
  Walk(k, "/", mine);
  EXPECT_EQ(Contents(mine), Contents(before));
  // Another size with that media byte is no such diskette.
  ASSERT_EQ(truncate(img.c_str(), 368640 + 512), 0);
  EXPECT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::UnknownMedia);
}

TEST(FatLabel, FullRootDirectoryRefusesTheLabelQuietly) {
  NEED_FAT_TOOLS();
  TempDir t;
  std::string img = t / "full.img";
  // A 360K diskette's root holds 112 entries.
  ASSERT_EQ(Sh("mkfs.fat -C " + Q(img) + " 360 >/dev/null"), 0);
  std::string cmd = "mcopy -i " + Q(img);
  // F0 to F111 are valid 8.3 names, so each takes one root entry and none for a long name; being
  // empty, the files use no clusters.
  for (int i = 0; i < 112; ++i) {
    WriteFile(t / ("F" + std::to_string(i)), "");
    cmd += " " + Q(t / ("F" + std::to_string(i)));
  }
  ASSERT_EQ(Sh(cmd + " ::/ >/dev/null 2>&1"), 0);
  std::string before = ReadAll(img);
  Kivol k;
  HookRecorder h;
  h.Install(k);
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err));
  ASSERT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
  EXPECT_EQ(ListCurrent(k).size(), 112u);
  EXPECT_EQ(LabelCreate(k.dos, "NOROOM     "), DosErr::AccessDenied);
  EXPECT_TRUE(h.seen.empty());
  EXPECT_EQ(ReadAll(img), before);
}
