// The platform layer at its boundaries, against known values: the cluster
// counts where FAT12 gives way to FAT16 and FAT16 to FAT32 (mdir as the
// oracle), DOS date and time words around midnight and the ends of the DOS
// calendar, and a directory entry whose name begins with 05h.
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "dos/dos.h"
#include "media/host_listing.h"
#include "media/fat_image.h"
#include "support/dos_util.h"

namespace {

std::string Q(const std::string& s) { return "'" + s + "'"; }
bool HaveFatTools() { return HaveTool("mkfs.fat") && HaveTool("mcopy") && HaveTool("mdir"); }
std::string Mtools(const std::string& cmd) { return ShOut("MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 " + cmd + " 2>&1"); }

uint32_t Le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}
void PutLe(std::string& b, size_t at, int n, uint32_t v) {
  for (int i = 0; i < n; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}

// Sets the image's total sector count so that it has exactly `clusters`
// clusters, growing the file when the volume grows.
void SetClusterCount(const std::string& img, uint32_t clusters) {
  std::ifstream in(img, std::ios::binary);
  std::string b(512, '\0');
  in.read(b.data(), 512);
  in.close();
  const uint32_t bps = Le(b, 11, 2), spc = uint8_t(b[13]), rsvd = Le(b, 14, 2), nfats = uint8_t(b[16]);
  const uint32_t rootEnt = Le(b, 17, 2), fatSz = Le(b, 22, 2) ? Le(b, 22, 2) : Le(b, 36, 4);
  const uint32_t meta = rsvd + nfats * fatSz + (rootEnt * 32 + bps - 1) / bps;
  const uint32_t total = meta + clusters * spc;
  if (Le(b, 19, 2) && total <= 0xFFFF) {
    PutLe(b, 19, 2, total);
  } else {
    PutLe(b, 19, 2, 0);
    PutLe(b, 32, 4, total);
  }
  std::fstream io(img, std::ios::in | std::ios::out | std::ios::binary);
  io.write(b.data(), 512);
  if (!Le(b, 22, 2)) {
    // FAT32 keeps a free-cluster count of its own: unknown now.
    io.seekp(std::streamoff(uint64_t(Le(b, 48, 2)) * bps + 488));
    io.write("\xFF\xFF\xFF\xFF", 4);
  }
  io.close();
  struct stat st;
  ASSERT_EQ(stat(img.c_str(), &st), 0);
  if (uint64_t(st.st_size) < uint64_t(total) * bps) {
    ASSERT_EQ(truncate(img.c_str(), off_t(uint64_t(total) * bps)), 0);
  }
}

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 31 + size_t(seed) + i / 512) & 255);
  return s;
}

TEST(Boundaries, ClusterCountsChooseTheFatTypeAsMdirDoes) {
  if (!HaveFatTools()) GTEST_SKIP() << "mtools and dosfstools are not installed";
  TempDir t;
  struct Case {
    uint32_t clusters;
    const char* mkfs;  // a layout mkfs.fat makes near that count, with 512-byte clusters
    int kb;
    int fatType;  // what the count makes it
  } cases[] = {
      {4084, "-F 12 -r 512 -R 2", 2071, 12},
      {4085, "-F 16 -r 512", 2080, 16},
      {4086, "-F 16 -r 512", 2080, 16},
      {65524, "-F 16 -r 512", 33030, 16},
      {65525, "-F 32", 33300, 32},
  };
  WriteFile(t / "small", "hello\n");
  WriteFile(t / "big", Pattern(10000, 1));  // 20 clusters
  WriteFile(t / "deep", Pattern(3000, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.clusters) + " clusters");
    const std::string img = t / "vol.img";
    unlink(img.c_str());
    ASSERT_EQ(Sh("mkfs.fat -s 1 -S 512 -f 2 -a -g 1/1 " + std::string(c.mkfs) + " -C " + Q(img) + " " +
                 std::to_string(c.kb) + " >/dev/null 2>&1"),
              0);
    SetClusterCount(img, c.clusters);
    // The files go in as mtools reads the volume, the count decides how.
    Mtools("mmd -i " + Q(img) + " ::SUB");
    for (auto [from, to] : {std::pair{"small", "::HELLO.TXT"}, {"big", "::BIG.DAT"}, {"deep", "::SUB/DEEP.DAT"}})
      ASSERT_EQ(Sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + Q(img) + " " + Q(t / from) + " " + to), 0) << to;
    FatVolume v;
    FatFault f;
    ASSERT_TRUE(OpenFatVolume(img, v, f));
    EXPECT_EQ(v.clusterCount, c.clusters);
    EXPECT_EQ(v.fatType, c.fatType);

    Kivol k;
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err)) << err;
    ASSERT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
    auto root = ListCurrent(k);
    std::string mdir = Mtools("mdir -a -i " + Q(img) + " ::");
    for (const char* n : {"HELLO    TXT         6", "BIG      DAT     10000", "SUB          <DIR>"})
      EXPECT_NE(mdir.find(n), std::string::npos) << n << "\n" << mdir;
    ASSERT_TRUE(root.count("HELLO.TXT") && root.count("BIG.DAT") && root.count("SUB"));
    EXPECT_EQ(root["BIG.DAT"].size, 10000u);
    for (auto [name, want] : {std::pair{"BIG.DAT", Pattern(10000, 1)}, {"SUB\\DEEP.DAT", Pattern(3000, 2)}}) {
      auto bf = OpenByteFile(k.dos, name);
      ASSERT_TRUE(bf) << name;
      std::string got(want.size() + 1, '\0');
      EXPECT_EQ(bf->Read(got.data(), int64_t(got.size())), int64_t(want.size())) << name;
      got.resize(want.size());
      EXPECT_TRUE(got == want) << name << ": the chain read differs from what mcopy wrote";
    }
    // Free space as mdir counts it.
    uint64_t spc = 0, bps = 0, fr = 0;
    ASSERT_EQ(GetAllocInfo(k.dos, spc, bps), DosErr::Ok);
    ASSERT_EQ(GetFreeClusters(k.dos, fr), DosErr::Ok);
    std::string digits;
    size_t at = mdir.find("bytes free");
    ASSERT_NE(at, std::string::npos) << mdir;
    for (size_t i = mdir.rfind('\n', at) + 1; i < at; ++i)
      if (mdir[i] >= '0' && mdir[i] <= '9') digits += mdir[i];
    EXPECT_EQ(spc * bps * fr, std::stoull(digits));
  }
}

uint16_t DosDate(int y, int m, int d) { return uint16_t(((y - 1980) << 9) | (m << 5) | d); }
uint16_t DosTime(int h, int m, int s) { return uint16_t((h << 11) | (m << 5) | (s / 2)); }

TEST(Boundaries, HostDatesAroundMidnightAndTheEndsOfTheDosCalendar) {
  TempDir t;
  struct Case {
    const char* name;
    const char* stamp;  // local time, as touch -d reads it
    uint16_t date, time;
  } cases[] = {
      // Listed in this order, so the day of the first is known when the next comes.
      {"A1.TXT", "2020-06-14 23:59:58", DosDate(2020, 6, 14), DosTime(23, 59, 58)},
      {"A2.TXT", "2020-06-15 00:00:00", DosDate(2020, 6, 15), DosTime(0, 0, 0)},
      {"A3.TXT", "2020-06-15 00:00:01", DosDate(2020, 6, 15), DosTime(0, 0, 0)},
      {"A4.TXT", "2020-06-14 23:59:59", DosDate(2020, 6, 14), DosTime(23, 59, 58)},
      {"B1.TXT", "1980-01-01 00:00:00", DosDate(1980, 1, 1), DosTime(0, 0, 0)},
      {"B2.TXT", "1979-12-31 23:59:59", DosDate(1980, 1, 1), DosTime(0, 0, 0)},
      {"B3.TXT", "2107-12-31 23:59:58", DosDate(2107, 12, 31), DosTime(23, 59, 58)},
      {"B4.TXT", "2108-01-01 00:00:00", DosDate(2107, 12, 31), DosTime(23, 59, 58)},
  };
  for (const Case& c : cases) {
    WriteFile(t / c.name, "x");
    ASSERT_EQ(Sh("touch -d '" + std::string(c.stamp) + "' " + Q(t / c.name)), 0) << c.stamp;
  }
  Kivol k;
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'D', {t.path}, err)) << err;
  ASSERT_EQ(ChangeDir(k.dos, "D:\\"), DosErr::Ok);
  auto l = ListCurrent(k);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    ASSERT_TRUE(l.count(c.name));
    EXPECT_EQ(l[c.name].date, c.date);
    EXPECT_EQ(l[c.name].time, c.time);
  }
}

TEST(Boundaries, MidnightAfterADaylightSavingChange) {
  if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) GTEST_SKIP() << "no time zone data";
  // The 23-hour day of 2020-03-29 in Berlin, and the day after it, converted
  // in a process of that zone.
  struct Case {
    time_t utc;
    uint16_t date, time;
  } cases[] = {
      {1585519198, DosDate(2020, 3, 29), DosTime(23, 59, 58)},  // 21:59:58 UTC
      {1585519200, DosDate(2020, 3, 30), DosTime(0, 0, 0)},
      {1585436400, DosDate(2020, 3, 29), DosTime(0, 0, 0)},
      {1585443600, DosDate(2020, 3, 29), DosTime(3, 0, 0)},  // the hour after the change
  };
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    uint16_t d = 0, tm = 0;
    DosDateTime(647000000, d, tm);  // a day in 1990, so that no day of before is kept
    int bad = 0;
    for (const Case& c : cases) {
      DosDateTime(c.utc, d, tm);
      if (d != c.date || tm != c.time) ++bad;
    }
    _exit(bad);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "cases converted wrongly";
}

TEST(Boundaries, AnEntryBeginningWith05hStandsForE5h) {
  if (!HaveFatTools()) GTEST_SKIP() << "mtools and dosfstools are not installed";
  TempDir t;
  const std::string img = t / "disk.img";
  ASSERT_EQ(Sh("mkfs.fat -C " + Q(img) + " 1440 >/dev/null"), 0);
  WriteFile(t / "f", "sigma");
  for (const char* n : {"::XABC.TXT", "::YDEL.TXT", "::ZEND.TXT", "::LAST.TXT"})
    ASSERT_EQ(Sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + Q(img) + " " + Q(t / "f") + " " + n), 0);
  // First bytes: 05h (a name that begins with E5h), E5h (deleted), 00h (the
  // end of the directory: what follows is not read).
  {
    FatVolume v;
    FatFault f;
    std::vector<FatDirEntry> ents;
    ASSERT_TRUE(OpenFatVolume(img, v, f) && FatReadDir(v, 0, ents, f));
    std::fstream io(img, std::ios::in | std::ios::out | std::ios::binary);
    for (auto& e : ents) {
      char first = e.name == "XABC.TXT" ? '\x05' : e.name == "YDEL.TXT" ? '\xE5' : e.name == "ZEND.TXT" ? '\0' : 'L';
      io.seekp(std::streamoff(e.offset));
      io.put(first);
    }
  }
  Kivol k;
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err)) << err;
  ASSERT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
  auto l = ListCurrent(k);
  ASSERT_EQ(l.size(), 1u);
  ASSERT_TRUE(l.count("\xE5" "ABC.TXT"));
  auto bf = OpenByteFile(k.dos, "\xE5" "ABC.TXT");
  ASSERT_TRUE(bf);
  EXPECT_EQ(bf->Size(), 5);
  // mdir reads it the same way: one file, whose name begins with E5h in its
  // code page (850).
  std::string mdir = Mtools("mdir -a -i " + Q(img) + " :: | iconv -f UTF-8 -t CP850");
  EXPECT_NE(mdir.find("\xE5" "ABC     TXT"), std::string::npos) << mdir;
  EXPECT_NE(mdir.find("1 file"), std::string::npos) << mdir;
}

}  // namespace
