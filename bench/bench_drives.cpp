// Enumerating drives beside the tools that list the same trees:
//  - a host tree of 200,000 files in 2,000 directories, walked as the disk
//    reader walks it, against find -printf with size, time and mode;
//  - a FAT32 image of 50,000 files, against mtools' mdir -/ -a.
// The trees are made in a temporary directory first; the peers run from
// here (posix_spawn), so every figure comes from the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "shell/kivol.h"

extern char** environ;

namespace {

std::string gRoot, gTree, gFatTree, gImage;
constexpr int kTopDirs = 50, kSubDirs = 39, kFilesPerDir = 100;  // 2,000 dirs, 200,000 files
constexpr int kFatDirs = 100, kFatFilesPerDir = 500;             // 50,000 files

void MakeFile(const std::string& path, size_t size) {
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) { perror(path.c_str()); std::exit(1); }
  if (size && ftruncate(fd, off_t(size)) != 0) std::exit(1);
  close(fd);
}

// A directory's files: half of them valid 8.3 names, half long ones that
// need short names with tails.
void FillDir(const std::string& dir, int n, int seed) {
  for (int i = 0; i < n; ++i) {
    std::string name = (i % 2) ? "F" + std::to_string(seed % 1000) + "_" + std::to_string(i) + ".DAT"
                               : "Document number " + std::to_string(i) + ".text";
    MakeFile(dir + "/" + name, size_t((i * 37 + seed) % 5000));
  }
}

int Run(const std::vector<std::string>& args, const char* outPath = "/dev/null") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath, O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Setup() {
  char t[] = "/tmp/kivol-bench-XXXXXX";
  gRoot = mkdtemp(t);
  gTree = gRoot + "/tree";
  mkdir(gTree.c_str(), 0755);
  int seed = 0;
  for (int a = 0; a < kTopDirs; ++a) {
    std::string top = gTree + "/Top level directory " + std::to_string(a);
    mkdir(top.c_str(), 0755);
    FillDir(top, kFilesPerDir, seed++);
    for (int b = 0; b < kSubDirs; ++b) {
      std::string sub = top + "/SUB" + std::to_string(b);
      mkdir(sub.c_str(), 0755);
      FillDir(sub, kFilesPerDir, seed++);
    }
  }
  // The image: mkfs.fat, then mcopy of a prepared tree of empty files.
  gFatTree = gRoot + "/fat";
  mkdir(gFatTree.c_str(), 0755);
  for (int d = 0; d < kFatDirs; ++d) {
    std::string dir = gFatTree + "/Folder " + std::to_string(d);
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < kFatFilesPerDir; ++i)
      MakeFile(dir + "/" + ((i % 2) ? "F" + std::to_string(i) + ".TXT" : "Long file name " + std::to_string(i) + ".txt"), 0);
  }
  gImage = gRoot + "/fat32.img";
  std::vector<std::string> copy = {"mcopy", "-s", "-i", gImage};
  for (int d = 0; d < kFatDirs; ++d) copy.push_back(gFatTree + "/Folder " + std::to_string(d));
  copy.push_back("::/");
  if (Run({"mkfs.fat", "-F", "32", "-C", gImage, "262144"}) != 0 || Run(copy) != 0) {
    std::fprintf(stderr, "bench_drives: mkfs.fat and mcopy are needed for the image\n");
    gImage.clear();
  }
}

// The disk reader's walk: search with the hidden and directory mask, then
// into every subdirectory by name and back with "..".
size_t Walk(Kivol& k) {
  size_t n = 0;
  SearchRec r;
  std::vector<std::string> subs;
  for (int rc = FindFirst(k, "*.*", 0x12, r); rc == 0; rc = FindNext(k, r)) {
    if (r.name[0] == '.') continue;
    ++n;
    benchmark::DoNotOptimize(r.size);
    if (r.attr & 0x10) subs.push_back(r.name);
  }
  for (const std::string& s : subs) {
    if (ChangeDir(k, s) != DosErr::Ok) continue;
    n += Walk(k);
    ChangeDir(k, "..");
  }
  return n;
}

void WalkDrive(benchmark::State& st, const std::string& source, size_t want) {
  if (source.empty()) { st.SkipWithError("no source"); return; }
  size_t n = 0;
  for (auto _ : st) {
    Kivol k;
    std::string err;
    MapDrive(k, 'D', {source}, err);
    ChangeDir(k, "D:\\");
    n = Walk(k);
  }
  st.counters["entries"] = double(n);
  if (n != want) st.SkipWithError("wrong number of entries");
}

void BM_HostTree_Kivol(benchmark::State& st) {
  WalkDrive(st, gTree, size_t(kTopDirs) * (1 + kSubDirs) * (kFilesPerDir + 1));
}
void BM_HostTree_find(benchmark::State& st) {
  for (auto _ : st) Run({"find", gTree, "-printf", "%s %T@ %m %p\n"});
}
void BM_Fat32Image_Kivol(benchmark::State& st) {
  WalkDrive(st, gImage, size_t(kFatDirs) * (kFatFilesPerDir + 1));
}
void BM_Fat32Image_mdir(benchmark::State& st) {
  if (gImage.empty()) { st.SkipWithError("no image"); return; }
  for (auto _ : st) Run({"mdir", "-/", "-a", "-i", gImage, "::"});
}

}  // namespace

BENCHMARK(BM_HostTree_Kivol)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_HostTree_find)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Fat32Image_Kivol)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_Fat32Image_mdir)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Setup();
  // Warm the cache before anything is timed.
  Run({"find", gTree, "-printf", "%s %T@ %m %p\n"});
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Run({"rm", "-rf", gRoot});
  return 0;
}
