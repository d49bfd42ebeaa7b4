// Enumerating drives through the DOS services, as the disk reader's walk
// does it (with one reader of listings, or several reading ahead), beside
// the tools that list the same trees in the same run:
//  - a host tree of 202,000 entries in 2,000 directories, against find
//    -printf with size, time and mode;
//  - one host directory of 5,000 and of 20,000 subdirectories (each one
//    entered and left), against find;
//  - a FAT32 image of 50,000 files, and FAT32 images whose root holds 2,500
//    and 10,000 subdirectories, against mtools' mdir -/ -a.
// The fixtures are shared with bench_diskread (bench_fixtures.h).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_fixtures.h"
#include "dos/dos.h"
#include "run/kivol.h"

namespace {

// The disk reader's walk: search with the hidden and directory mask, then
// into every subdirectory by name and back with "..".
size_t Walk(Kivol& k) {
  size_t n = 0;
  SearchRec r;
  std::vector<std::string> subs;
  for (int rc = FindFirst(k.dos, "*.*", 0x12, r); rc == 0; rc = FindNext(k.dos, r)) {
    if (r.name[0] == '.') continue;
    ++n;
    benchmark::DoNotOptimize(r.size);
    if (r.attr & 0x10) subs.push_back(r.name);
  }
  for (const std::string& s : subs) {
    if (ChangeDir(k.dos, s) != DosErr::Ok) continue;
    n += Walk(k);
    ChangeDir(k.dos, "..");
  }
  return n;
}

// A walk as a volume read makes it, with `jobs` readers of listings.
size_t WalkOnce(const std::string& source, int jobs) {
  Kivol k;
  k.dos.jobs = jobs;
  std::string err;
  MapDrive(k.dos, 'D', {source}, err);
  ChangeDir(k.dos, "D:\\");
  VolumeReadScope reading(k.dos);
  return Walk(k);
}

void WalkDrive(benchmark::State& st, const std::string& source, size_t want, int jobs = 1) {
  if (source.empty()) { st.SkipWithError("no source"); return; }
  WalkOnce(source, jobs);  // the caches hold it before anything is timed
  size_t n = 0;
  for (auto _ : st) n = WalkOnce(source, jobs);
  st.counters["entries"] = double(n);
  if (n != want) st.SkipWithError("wrong number of entries");
}

void Peer(benchmark::State& st, const std::vector<std::string>& argv) {
  if (argv.back().empty()) { st.SkipWithError("no source"); return; }
  benchfx::Run(argv);
  for (auto _ : st)
    if (benchfx::Run(argv).rc != 0) st.SkipWithError("peer failed");
}
std::vector<std::string> Find(const std::string& s) { return {"find", s, "-printf", "%s %T@ %m %p\n"}; }
std::vector<std::string> Mdir(const std::string& s) { return {"mdir", "-/", "-a", "-i", s, "::"}; }

void BM_HostTree_Kivol(benchmark::State& st) {
  WalkDrive(st, benchfx::HostTree(50), benchfx::HostTreeEntries(50), int(st.range(0)));
}
void BM_HostTree_find(benchmark::State& st) { Peer(st, Find(benchfx::HostTree(50))); }
void BM_WideHost_Kivol(benchmark::State& st) {
  int n = int(st.range(0));
  WalkDrive(st, benchfx::WideHostDir(n), size_t(n), int(st.range(1)));
}
void BM_WideHost_find(benchmark::State& st) { Peer(st, Find(benchfx::WideHostDir(int(st.range(0))))); }
void BM_Fat32Image_Kivol(benchmark::State& st) {
  WalkDrive(st, benchfx::FatTreeImage(100, 500), size_t(100) * 501);
}
void BM_Fat32Image_mdir(benchmark::State& st) { Peer(st, Mdir(benchfx::FatTreeImage(100, 500))); }
void BM_WideFat_Kivol(benchmark::State& st) {
  int n = int(st.range(0));
  WalkDrive(st, benchfx::WideFatImage(n), size_t(n));
}
void BM_WideFat_mdir(benchmark::State& st) { Peer(st, Mdir(benchfx::WideFatImage(int(st.range(0))))); }

}  // namespace

BENCHMARK(BM_HostTree_Kivol)->ArgName("jobs")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_HostTree_find)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_WideHost_Kivol)->ArgNames({"subdirs", "jobs"})->ArgsProduct({{5000, 20000}, {1, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WideHost_find)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fat32Image_Kivol)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_Fat32Image_mdir)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_WideFat_Kivol)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WideFat_mdir)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
