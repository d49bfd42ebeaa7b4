// A FAT32 image of 268 million clusters (130 GiB apparent size, a few KB on
// disk) read into the catalog, with the peak memory of the read beside that
// of `mdir -/ -a` on the same image.
// Reading CD images as drives beside the tools that list the same images:
// 50,000 files in one directory and in 500 directories of 100, with Rock
// Ridge and Joliet names, read into the catalog through the whole volume
// read, against `isoinfo -l -R` and `xorriso -lsl` (-find -exec lsdl for the
// tree). The images are made with xorriso first; the peers run from here
// (posix_spawn), so every figure comes from the same run.
// UDF images of the same trees, written by the tests' own writer (2.01 on
// a physical partition, which 7z reads; 2.60 on a metadata partition as
// well), read the same way beside `7z l`.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_read.h"
#include "catalog/tree.h"
#include "diskread/volume.h"
#include "dos/dos.h"
#include "run/kivol.h"
#include "../tests/support/sparse_fat.h"
#include "../tests/support/udf_writer.h"

extern char** environ;

namespace {

std::string gRoot, gFlatIso, gTreeIso, gSparseFat, gFlatUdf, gTreeUdf, gTreeUdf260;

// Runs a program; its peak resident memory in KiB goes to peakKiB.
int Run(const std::vector<std::string>& args, long* peakKiB = nullptr) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  if (peakKiB) *peakKiB = ru.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long PeakKiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void MakeFile(const std::string& path, size_t size) {
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) std::exit(1);
  if (size && ftruncate(fd, off_t(size)) != 0) std::exit(1);
  close(fd);
}

// Half the names are valid 8.3 names, half long ones.
void Fill(const std::string& dir, int n) {
  for (int i = 0; i < n; ++i)
    MakeFile(dir + "/" + ((i % 2) ? "F" + std::to_string(i) + ".DAT" : "Document number " + std::to_string(i) + ".text"),
             size_t(i % 7));
}

std::string MakeIso(const std::string& name, const std::string& dir) {
  std::string iso = gRoot + "/" + name + ".iso";
  if (Run({"xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-joliet-long", "-o", iso, dir}) != 0) {
    std::fprintf(stderr, "xorriso failed (is it installed?)\n");
    std::exit(1);
  }
  return iso;
}

// The same names and sizes as Fill, as nodes of a UDF tree.
std::vector<udf_writer::Node> UdfFiles(int n) {
  std::vector<udf_writer::Node> files;
  for (int i = 0; i < n; ++i)
    files.push_back(udf_writer::Node::File(
        (i % 2) ? "F" + std::to_string(i) + ".DAT" : "Document number " + std::to_string(i) + ".text",
        std::string(size_t(i % 7), 'x')));
  return files;
}

std::string MakeUdf(const std::string& name, const udf_writer::Node& root, uint16_t revision) {
  std::string img = gRoot + "/" + name + ".udf";
  udf_writer::Options o;
  o.revision = revision;
  if (revision >= 0x0250) o.map = udf_writer::Map::Metadata;
  if (!udf_writer::Write(img, root, o)) {
    std::fprintf(stderr, "cannot write %s\n", img.c_str());
    std::exit(1);
  }
  return img;
}

void SetupUdf() {
  udf_writer::Node flat = udf_writer::Node::Dir("", UdfFiles(50000));
  gFlatUdf = MakeUdf("flat", flat, 0x0201);
  udf_writer::Node tree = udf_writer::Node::Dir("", {});
  for (int top = 0; top < 10; ++top) {
    udf_writer::Node folder = udf_writer::Node::Dir("Folder " + std::to_string(top), {});
    for (int d = top * 50; d < top * 50 + 50; ++d)
      folder.kids.push_back(udf_writer::Node::Dir("Sub " + std::to_string(d), UdfFiles(100)));
    tree.kids.push_back(std::move(folder));
  }
  gTreeUdf = MakeUdf("tree", tree, 0x0201);
  gTreeUdf260 = MakeUdf("tree260", tree, 0x0260);
}

void Setup() {
  char t[] = "/tmp/kivol-bench-XXXXXX";
  gRoot = mkdtemp(t);
  gSparseFat = gRoot + "/sparse.img";
  if (!sparse_fat::Make(gSparseFat, 268000000)) std::exit(1);
  std::string flat = gRoot + "/flat", tree = gRoot + "/tree";
  mkdir(flat.c_str(), 0755);
  Fill(flat, 50000);
  mkdir(tree.c_str(), 0755);
  for (int d = 0; d < 500; ++d) {
    std::string sub = tree + "/Folder " + std::to_string(d / 50) + "/Sub " + std::to_string(d);
    std::string top = tree + "/Folder " + std::to_string(d / 50);
    mkdir(top.c_str(), 0755);
    mkdir(sub.c_str(), 0755);
    Fill(sub, 100);
  }
  gFlatIso = MakeIso("flat", flat);
  gTreeIso = MakeIso("tree", tree);
  Run({"rm", "-rf", flat, tree});
  SetupUdf();
}

// The read of the sparse image, and the peak memory of this whole process
// (it runs first: no other benchmark has added to the figure yet).
void ReadSparseFat(benchmark::State& state) {
  const double freeBytes = ReadDriveVolume(state, gSparseFat);
  state.counters["free_GiB"] = freeBytes / double(1ull << 30);
  state.counters["peak_rss_MiB"] = double(PeakKiB()) / 1024;
}

void MdirSparseFat(benchmark::State& state) {
  long peak = 0;
  for (auto _ : state)
    if (Run({"mdir", "-/", "-a", "-i", gSparseFat, "::"}, &peak) != 0) state.SkipWithError("mdir failed");
  state.counters["peak_rss_MiB"] = double(peak) / 1024;
}

void Peer(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state)
    if (Run(args) != 0) state.SkipWithError("the peer failed");
}

}  // namespace

static void BM_ReadFat32_268MClustersSparse(benchmark::State& s) { ReadSparseFat(s); }
static void BM_Mdir_268MClustersSparse(benchmark::State& s) { MdirSparseFat(s); }
static void BM_ReadCd_50kFilesOneDir(benchmark::State& s) { ReadDriveVolume(s, gFlatIso); }
static void BM_IsoinfoR_50kFilesOneDir(benchmark::State& s) { Peer(s, {"isoinfo", "-l", "-R", "-i", gFlatIso}); }
static void BM_XorrisoLsl_50kFilesOneDir(benchmark::State& s) {
  Peer(s, {"xorriso", "-indev", gFlatIso, "-lsl", "/"});
}
static void BM_ReadCd_50kFiles500Dirs(benchmark::State& s) { ReadDriveVolume(s, gTreeIso); }
static void BM_IsoinfoR_50kFiles500Dirs(benchmark::State& s) { Peer(s, {"isoinfo", "-l", "-R", "-i", gTreeIso}); }
static void BM_XorrisoFindLsdl_50kFiles500Dirs(benchmark::State& s) {
  Peer(s, {"xorriso", "-indev", gTreeIso, "-find", "/", "-exec", "lsdl"});
}

static void BM_ReadUdf_50kFilesOneDir(benchmark::State& s) { ReadDriveVolume(s, gFlatUdf); }
static void BM_7zL_Udf_50kFilesOneDir(benchmark::State& s) { Peer(s, {"7z", "l", gFlatUdf}); }
static void BM_ReadUdf_50kFiles500Dirs(benchmark::State& s) { ReadDriveVolume(s, gTreeUdf); }
static void BM_7zL_Udf_50kFiles500Dirs(benchmark::State& s) { Peer(s, {"7z", "l", gTreeUdf}); }
static void BM_ReadUdf260Metadata_50kFiles500Dirs(benchmark::State& s) { ReadDriveVolume(s, gTreeUdf260); }

BENCHMARK(BM_ReadFat32_268MClustersSparse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mdir_268MClustersSparse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCd_50kFilesOneDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IsoinfoR_50kFilesOneDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XorrisoLsl_50kFilesOneDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCd_50kFiles500Dirs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IsoinfoR_50kFiles500Dirs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XorrisoFindLsdl_50kFiles500Dirs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadUdf_50kFilesOneDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_7zL_Udf_50kFilesOneDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadUdf_50kFiles500Dirs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_7zL_Udf_50kFiles500Dirs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadUdf260Metadata_50kFiles500Dirs)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  Setup();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Run({"rm", "-rf", gRoot});
  return 0;
}
