// Archives read through the volume reader beside the tools that list them:
// one ZIP of 10,101 members beside `unzip -Z1`, `unzip -l` and `bsdtar -tf`;
// a tree of 100 ZIPs of 100 members each read with Archive-read on and off
// beside the same tools listing every ZIP of the tree; and a tree of 100
// tar.gz of 100 members (listed by libarchive, in the helper: one helper a
// read) beside bsdtar listing each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/helper.h"
#include "bench_read.h"
#include "catalog/tree.h"
#include "diskread/volume.h"
#include "dos/dos.h"
#include "dos/timezone.h"
#include "run/kivol.h"

namespace fs = std::filesystem;

namespace {

struct Fixtures {
  fs::path base;
  Fixtures() {
    std::string t = (fs::temp_directory_path() / "kivol-bench-arch-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    base = t;
  }
  ~Fixtures() { std::error_code ec; fs::remove_all(base, ec); }
};
Fixtures& Fix() { static Fixtures f; return f; }

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// A ZIP made by zip(1) of folders of 100 small files each, long names among
// them: folders * 100 members and the folders' own.
fs::path MakeZip(const std::string& name, int folders) {
  fs::path zip = Fix().base / (name + ".zip");
  if (fs::exists(zip)) return zip;
  fs::path src = Fix().base / ("src-" + name);
  char buf[64];
  for (int d = 0; d < folders; ++d) {
    std::snprintf(buf, sizeof buf, "Folder %03d", d);
    fs::create_directories(src / buf);
    for (int i = 0; i < 100; ++i) {
      char file[64];
      if (i % 4 == 0) std::snprintf(file, sizeof file, "Report for week %02d.txt", i);
      else std::snprintf(file, sizeof file, "F%05d.DAT", d * 100 + i);
      int fd = open((src / buf / file).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      if (fd < 0 || write(fd, file, 8) != 8) std::abort();
      close(fd);
    }
  }
  if (!Run("cd '" + src.string() + "' && zip -q -r '" + zip.string() + "' .")) std::abort();
  return zip;
}

// One folder holding the 10,000-member ZIP alone.
fs::path BigZipDir() {
  fs::path dir = Fix().base / "big";
  if (fs::exists(dir)) return dir;
  fs::create_directories(dir);
  fs::copy_file(MakeZip("big", 100), dir / "BIG.ZIP");
  return dir;
}

// Ten folders of ten ZIPs of 100 members, and a few plain files.
fs::path ZipTree() {
  fs::path dir = Fix().base / "tree";
  if (fs::exists(dir)) return dir;
  fs::path one = MakeZip("one", 1);
  char buf[64];
  for (int d = 0; d < 10; ++d) {
    std::snprintf(buf, sizeof buf, "DIR%02d", d);
    fs::create_directories(dir / buf);
    for (int z = 0; z < 10; ++z) {
      char name[32];
      std::snprintf(name, sizeof name, "PACK%02d.ZIP", z);
      fs::copy_file(one, dir / buf / name);
      std::snprintf(name, sizeof name, "NOTE%02d.TXT", z);
      int fd = open((dir / buf / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      close(fd);
    }
  }
  return dir;
}

// Ten folders of ten tar.gz of the same 100 members as the ZIPs.
fs::path TgzTree() {
  fs::path dir = Fix().base / "tgz";
  if (fs::exists(dir)) return dir;
  MakeZip("one", 1);
  fs::path one = Fix().base / "one.tgz";
  if (!Run("cd '" + (Fix().base / "src-one").string() + "' && tar -czf '" + one.string() + "' .")) std::abort();
  char buf[64];
  for (int d = 0; d < 10; ++d) {
    std::snprintf(buf, sizeof buf, "DIR%02d", d);
    fs::create_directories(dir / buf);
    for (int z = 0; z < 10; ++z) {
      char name[32];
      std::snprintf(name, sizeof name, "PACK%02d.TGZ", z);
      fs::copy_file(one, dir / buf / name);
    }
  }
  return dir;
}

// A tool listing every archive of a kind under root.
void ListEach(benchmark::State& state, const fs::path& root, const std::string& tool,
              const std::string& pattern = "*.ZIP") {
  std::string cmd = "find '" + root.string() + "' -name '" + pattern + "' -exec " + tool + " {} \\; >/dev/null";
  for (auto _ : state)
    if (!Run(cmd)) state.SkipWithError((tool + " failed").c_str());
}

}  // namespace

static void BM_ReadVolume_Zip10k(benchmark::State& s) { ReadDriveVolume(s, BigZipDir().string(), true, true); }
static void BM_UnzipZ1_Zip10k(benchmark::State& s) { ListEach(s, BigZipDir(), "unzip -Z1"); }
static void BM_UnzipL_Zip10k(benchmark::State& s) { ListEach(s, BigZipDir(), "unzip -l"); }
static void BM_BsdtarTf_Zip10k(benchmark::State& s) { ListEach(s, BigZipDir(), "bsdtar -tf"); }
static void BM_ReadVolume_100Zips_ArchiveReadOn(benchmark::State& s) { ReadDriveVolume(s, ZipTree().string(), true, true); }
static void BM_ReadVolume_100Zips_ArchiveReadOff(benchmark::State& s) { ReadDriveVolume(s, ZipTree().string(), false, true); }
static void BM_UnzipL_100Zips(benchmark::State& s) { ListEach(s, ZipTree(), "unzip -l"); }
static void BM_UnzipZ1_100Zips(benchmark::State& s) { ListEach(s, ZipTree(), "unzip -Z1"); }
static void BM_BsdtarTf_100Zips(benchmark::State& s) { ListEach(s, ZipTree(), "bsdtar -tf"); }
static void BM_ReadVolume_100Tgz(benchmark::State& s) { ReadDriveVolume(s, TgzTree().string(), true, true); }
static void BM_BsdtarTf_100Tgz(benchmark::State& s) { ListEach(s, TgzTree(), "bsdtar -tf", "*.TGZ"); }

BENCHMARK(BM_ReadVolume_Zip10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipZ1_Zip10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipL_Zip10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BsdtarTf_Zip10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadVolume_100Zips_ArchiveReadOn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadVolume_100Zips_ArchiveReadOff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipL_100Zips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipZ1_100Zips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BsdtarTf_100Zips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadVolume_100Tgz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BsdtarTf_100Tgz)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program settles its time zone first thing; so does this run.
int main(int argc, char** argv) {
  // This program is the helper of its own reads.
  if (IsArchiveHelperCall(argc, argv)) return ArchiveHelperMain(argc, argv);
  SettleTimeZone();
  benchmark::Initialize(&argc, argv);
  // The fixtures first, written out before anything is timed.
  BigZipDir();
  ZipTree();
  TgzTree();
  sync();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
