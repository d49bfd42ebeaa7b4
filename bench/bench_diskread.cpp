// Reading volumes into the catalog beside the tools that walk the same
// trees, and listing an ARC archive beside arc(1) listing it.
//
// The Peers/ benchmarks run every reader as a process of its own, warm and
// with the caches emptied before each run (root only), and report each
// one's peak memory: this program reads a volume as the system does when
// started as `bench_diskread --read DIR [JOBS]` (no JOBS: the default
// readers; the jobs4 and jobs2 runs get as many cores, as gdu does beside),
// and, with KIVOL_BENCH_BEFORE naming another build's bench_diskread, that
// build's read as well. `bench_diskread --fixture NAME` gives the path of a
// volume (made if need be) and the entries a read of it finds, for
// bench/walk_figures.sh, which times every reader itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_fixtures.h"
#include "../tests/support/reporter.h"
#include "bench_read.h"
#include "catalog/tree.h"
#include "diskread/archive.h"
#include "diskread/walk.h"
#include "diskread/volume.h"
#include "dos/dos.h"
#include "media/shortname.h"
#include "run/kivol.h"

namespace fs = std::filesystem;

namespace {

// Fixtures live under one temporary folder, made once and removed at exit.
struct Fixtures {
  fs::path base;
  Fixtures() {
    std::string t = (fs::temp_directory_path() / "kivol-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    base = t;
  }
  ~Fixtures() { std::error_code ec; fs::remove_all(base, ec); }
};
Fixtures& Fix() { static Fixtures f; return f; }

void Touch(const fs::path& p, size_t bytes) {
  int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  if (bytes && ftruncate(fd, static_cast<off_t>(bytes)) != 0) std::abort();
  close(fd);
}

// dirs directories of perDir files each, two levels deep (fan-out 50), or
// with dirs == 0 one directory of perDir files.
fs::path Tree(const std::string& name, int dirs, int perDir, bool longNames = false) {
  fs::path root = Fix().base / name;  // reused by every benchmark of the run
  if (fs::exists(root)) return root;
  fs::create_directories(root);
  char buf[48];
  auto fill = [&](const fs::path& d, int n) {
    for (int i = 0; i < n; ++i) {
      if (longNames)  // every one needs a generated short name
        std::snprintf(buf, sizeof buf, "Holiday photo %05d.jpeg", i);
      else
        std::snprintf(buf, sizeof buf, "f%05d.dat", i);  // names DOS can show as they are
      Touch(d / buf, static_cast<size_t>(i % 1000));
    }
  };
  if (dirs == 0) {
    fill(root, perDir);
    return root;
  }
  for (int i = 0; i < dirs; ++i) {
    std::snprintf(buf, sizeof buf, "grp%02d/dir%05d", i % 50, i);
    fs::path d = root / buf;
    fs::create_directories(d);
    fill(d, perDir);
  }
  return root;
}

void FindTree(benchmark::State& state, const fs::path& root) {
  std::string cmd = "find '" + root.string() + "' -printf '%s %T@ %m %p\\n' >/dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
}

fs::path TreeOf200k() { return benchfx::HostTree(50); }
fs::path FlatOf100k() { return Tree("flat", 0, 100000); }
fs::path FlatOf100kLong() { return Tree("flatlong", 0, 100000, true); }

// An archive of n stored members, written in the ARC format.
fs::path Archive(int n) {
  fs::path dir = Fix().base / "arc";
  fs::path p = dir / "BIG.ARC";
  if (fs::exists(p)) return p;
  fs::create_directories(dir);
  std::string s;
  char name[13];
  for (int i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "M%06d.DAT", i);
    std::string data(static_cast<size_t>(16 + i % 64), static_cast<char>('a' + i % 26));
    uint32_t len = static_cast<uint32_t>(data.size());
    std::string h = "\x1A\x02";
    std::string f(name);
    f.resize(13, '\0');
    h += f;
    for (int b = 0; b < 4; ++b) h.push_back(static_cast<char>(len >> (8 * b)));
    h += std::string("\x21\x1C\x00\x60\x00\x00", 6);  // date, time, CRC
    for (int b = 0; b < 4; ++b) h.push_back(static_cast<char>(len >> (8 * b)));
    s += h + data;
  }
  s += std::string("\x1A\x00", 2);
  std::ofstream(p, std::ios::binary) << s;
  return p;
}

}  // namespace

static void BM_ReadVolume_200kFiles2kDirs(benchmark::State& s) { ReadDriveVolume(s, TreeOf200k().string()); }
static void BM_Find_200kFiles2kDirs(benchmark::State& s) { FindTree(s, TreeOf200k()); }
static void BM_ReadVolume_100kFilesOneDir(benchmark::State& s) { ReadDriveVolume(s, FlatOf100k().string()); }
static void BM_Find_100kFilesOneDir(benchmark::State& s) { FindTree(s, FlatOf100k()); }
static void BM_ReadVolume_100kLongNamesOneDir(benchmark::State& s) { ReadDriveVolume(s, FlatOf100kLong().string()); }
static void BM_Find_100kLongNamesOneDir(benchmark::State& s) { FindTree(s, FlatOf100kLong()); }

static void BM_ReadVolume_200kFilesOneBasis(benchmark::State& s) {
  ReadDriveVolume(s, benchfx::SameBasisHostDir(200000));
}
static void BM_Find_200kFilesOneBasis(benchmark::State& s) { FindTree(s, benchfx::SameBasisHostDir(200000)); }
// The short names of that folder alone, without the file system.
static void BM_ShortNames_200kFilesOneBasis(benchmark::State& state) {
  std::vector<std::string> hosts;
  char buf[32];
  for (int i = 0; i < 200000; ++i) {
    std::snprintf(buf, sizeof buf, "file%06d.txt", i);
    hosts.push_back(buf);
  }
  std::vector<ShortNameInput> in;
  for (size_t i = 0; i < hosts.size(); ++i) in.push_back({hosts[i], i});
  for (auto _ : state) benchmark::DoNotOptimize(MakeShortNames(in));
}

static void BM_ListArchive_10kMembers(benchmark::State& state) {
  fs::path p = Archive(10000);
  int64_t members = 0;
  for (auto _ : state) {
    Kivol k;
    std::string err;
    if (!MapDrive(k.dos, 'D', {p.parent_path().string()}, err) || ChangeDir(k.dos, "D:\\") != 0) {
      state.SkipWithError("drive");
      return;
    }
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    CatEntryPtr vol = NewEntry(k.heap);
    CatEntryPtr dir = NewEntry(k.heap);
    InsertSorted(dir, vol);
    CatEntryPtr arc = NewEntry(k.heap);
    arc->Name.assign("BIG.ARC");
    InsertSorted(arc, dir);
    ReadArchive(k, Quiet(), vol, "", arc);
    if (arc->Comment) state.SkipWithError("archive read as corrupted");
    members = CountEntries(vol) - 1;
    FreeSubtree(k.heap, vol);
  }
  state.counters["members"] = static_cast<double>(members);
}
static void BM_ArcList_10kMembers(benchmark::State& state) {
  fs::path p = Archive(10000);
  std::string cmd = "cd '" + p.parent_path().string() + "' && arc l BIG.ARC >/dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("arc l failed (is arc installed?)");
}

BENCHMARK(BM_ReadVolume_200kFiles2kDirs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Find_200kFiles2kDirs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadVolume_100kFilesOneDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Find_100kFilesOneDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadVolume_100kLongNamesOneDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Find_100kLongNamesOneDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadVolume_200kFilesOneBasis)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Find_200kFilesOneBasis)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShortNames_200kFilesOneBasis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListArchive_10kMembers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArcList_10kMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// One read of a volume, as the program does it, for the peers' comparison:
// prints the number of entries read; exit status 0 when the read completed.
int ReadOnce(const std::string& source, int jobs) {
  Kivol k;
  k.dos.jobs = jobs;
  std::string err;
  if (!MapDrive(k.dos, 'D', {source}, err)) return 2;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr vol = NewEntry(k.heap);
  bool ok = ReadVolume(k, Quiet(), vol, "D");
  std::printf("%lld\n", static_cast<long long>(CountEntries(vol)));
  return ok ? 0 : 1;
}

std::string gSelf;

struct Volume {
  std::string name;
  std::string (*make)();
  size_t entries;  // what our read must find (0: not checked)
  int warmRuns, coldRuns;
};

std::string Host20k() { return benchfx::HostTree(5); }
std::string Host202k() { return benchfx::HostTree(50); }
std::string Host1M() { return benchfx::HostTree(250); }
std::string Wide20k() { return benchfx::WideHostDir(20000); }
std::string Fat10k() { return benchfx::WideFatImage(10000); }
std::string Same200k() { return benchfx::SameBasisHostDir(200000); }

const Volume kVolumes[] = {
    {"host20k", Host20k, benchfx::HostTreeEntries(5), 10, 3},
    {"host202k", Host202k, benchfx::HostTreeEntries(50), 5, 2},
    {"host1M", Host1M, benchfx::HostTreeEntries(250), 2, 1},
    {"wide20kdirs", Wide20k, 20000, 5, 2},
    {"fat10kdirs", Fat10k, 10000, 5, 5},  // quick reads: more runs against the noise of a cold start
    {"same200k", Same200k, 200000, 5, 2},
};

// A reader of a volume: its name and command line, and whether it reads
// the FAT image (mdir and ours) or host trees (the others; ours too).
struct Reader {
  std::string name;
  std::vector<std::string> (*argv)(const std::string& source);
  bool fat, host, ours;
};

// Another build's reader to compare with (KIVOL_BENCH_BEFORE: a
// bench_diskread of that build, whose --read takes no JOBS).
std::string gBefore;

std::vector<std::string> Ours(const std::string& s) { return {gSelf, "--read", s}; }
std::vector<std::string> Before(const std::string& s) { return {gBefore, "--read", s}; }
std::vector<std::string> Ours1(const std::string& s) { return {gSelf, "--read", s, "1"}; }
std::vector<std::string> Ours2(const std::string& s) { return {"taskset", "-c", "0-1", gSelf, "--read", s, "2"}; }
std::vector<std::string> Ours4(const std::string& s) { return {"taskset", "-c", "0-3", gSelf, "--read", s, "4"}; }
std::vector<std::string> Find(const std::string& s) { return {"find", s, "-printf", "%s %T@ %m %p\n"}; }
std::vector<std::string> Du(const std::string& s) { return {"du", "-s", s}; }
std::vector<std::string> Ncdu(const std::string& s) { return {"ncdu", "-o", "/dev/null", s}; }
std::vector<std::string> Gdu(const std::string& s) { return {"gdu", "-n", "-p", s}; }
std::vector<std::string> Gdu4(const std::string& s) { return {"taskset", "-c", "0-3", "gdu", "-n", "-p", s}; }
std::vector<std::string> Gdu2(const std::string& s) { return {"taskset", "-c", "0-1", "gdu", "-n", "-p", s}; }
std::vector<std::string> Mdir(const std::string& s) { return {"mdir", "-/", "-a", "-i", s, "::"}; }

const Reader kReaders[] = {
    {"kivol_before", Before, true, true, true},
    {"kivol", Ours, true, true, true},
    {"kivol_jobs1", Ours1, true, true, true},
    {"kivol_jobs4_cpus0-3", Ours4, true, true, true},
    {"kivol_jobs2_cpus0-1", Ours2, true, true, true},
    {"find", Find, false, true, false},
    {"du", Du, false, true, false},
    {"ncdu", Ncdu, false, true, false},
    {"gdu", Gdu, false, true, false},
    {"gdu_cpus0-3", Gdu4, false, true, false},
    {"gdu_cpus0-1", Gdu2, false, true, false},
    {"mdir", Mdir, true, false, false},
};

void PeerRun(benchmark::State& state, const Volume& v, const Reader& r, bool cold) {
  std::string source = v.make();
  if (source.empty()) { state.SkipWithError("no fixture"); return; }
  if (cold && !benchfx::DropCaches()) { state.SkipWithError("cannot drop caches (root only)"); return; }
  // Only our own read's output is kept (the number of entries it read);
  // the peers write theirs to /dev/null, as in a shell.
  std::string out = r.ours ? benchfx::BaseDir() + "/reader.out" : "/dev/null";
  std::vector<std::string> argv = r.argv(source);
  if (!cold) benchfx::Run(argv);  // the caches hold the tree before anything is timed
  long peak = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      benchfx::DropCaches();
      state.ResumeTiming();
    }
    benchfx::Ran ran = benchfx::Run(argv, out.c_str());
    state.SetIterationTime(ran.seconds);
    peak = std::max(peak, ran.peakKiB);
    if (ran.rc != 0) { state.SkipWithError(("exit status " + std::to_string(ran.rc)).c_str()); return; }
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  if (r.ours && v.entries) {
    std::ifstream in(out);
    size_t n = 0;
    in >> n;
    state.counters["entries"] = static_cast<double>(n);
    if (n != v.entries) state.SkipWithError("wrong number of entries");
  }
}

void RegisterPeers() {
  for (bool cold : {false, true})
    for (const Volume& v : kVolumes)
      for (const Reader& r : kReaders) {
        bool fat = v.name.rfind("fat", 0) == 0;
        if (fat ? !r.fat : !r.host) continue;
        if (r.argv == Before && gBefore.empty()) continue;
        std::string name = "Peers/" + v.name + (cold ? "/cold/" : "/warm/") + r.name;
        benchmark::RegisterBenchmark(name.c_str(), [&v, &r, cold](benchmark::State& s) { PeerRun(s, v, r, cold); })
            ->Iterations(cold ? v.coldRuns : v.warmRuns)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
}

// The path of a benchmark volume by name (made first if it is not there
// yet) and the entries a read of it must find, for scripts that time the
// readers themselves.
int PrintFixture(const std::string& name) {
  for (const Volume& v : kVolumes)
    if (v.name == name) {
      std::string path = v.make();
      if (path.empty()) return 1;
      std::printf("%s %zu\n", path.c_str(), v.entries);
      return 0;
    }
  std::fprintf(stderr, "no volume %s\n", name.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--read") return ReadOnce(argv[2], argc >= 4 ? std::atoi(argv[3]) : 0);
  if (argc == 3 && std::string(argv[1]) == "--fixture") return PrintFixture(argv[2]);
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) gSelf.assign(self, static_cast<size_t>(n));
  if (const char* b = std::getenv("KIVOL_BENCH_BEFORE")) gBefore = b;
  benchmark::Initialize(&argc, argv);
  RegisterPeers();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
