// Memory and time of a catalog of 1,000,000 files built through InsertSorted:
// 100 volumes x 100 directories x 100 files, named as on a real volume.
// Beside it, in the same run, the peak memory of ncdu holding a tree of the
// same shape (imported from its own JSON format), when ncdu is installed.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalog/tree.h"
#include "run/kivol.h"

namespace {

constexpr int kVolumes = 100, kDirsPerVolume = 100, kFilesPerDir = 100;
constexpr double kFiles = double(kVolumes) * kDirsPerVolume * kFilesPerDir;

// Resident memory in bytes now (/proc/self/statm), and at its peak.
double RssNow() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}
double RssPeak() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) * 1024.0;
}

const char* const kStems[] = {"README", "SETUP",  "INSTALL", "CONFIG", "REPORT", "LETTER", "BUDGET",
                              "GAME",   "DATA",   "BACKUP",  "INVOICE", "CHAPTER", "NOTES", "DRIVER",
                              "FONT",   "PRINT",  "MENU",    "UTIL",   "TOOLS",  "SOURCE"};
const char* const kExts[] = {".TXT", ".DOC", ".EXE", ".COM", ".BAS", ".C",   ".H",  ".ARC",
                             ".DAT", ".BAT", ".SYS", ".PAS", ".OBJ", ".LIB", ".WK1", ""};

// One directory's file names (distinct: the number is the file's index).
std::vector<std::string> DirNames(std::mt19937& rng) {
  std::vector<std::string> names;
  for (int j = 0; j < kFilesPerDir; ++j) {
    std::string stem = kStems[rng() % std::size(kStems)];
    stem.resize(std::min<size_t>(stem.size(), 6));
    char num[3];
    std::snprintf(num, sizeof num, "%02d", j);
    names.push_back(stem + num + kExts[rng() % std::size(kExts)]);
  }
  std::shuffle(names.begin(), names.end(), rng);  // DOS order is not name order
  return names;
}

void BuildCatalog(Kivol& k, std::mt19937& rng) {
  for (int v = 0; v < kVolumes; ++v) {
    char label[16];
    std::snprintf(label, sizeof label, "DISK%03d:", (v * 37) % kVolumes);
    CatEntryPtr vol = NewEntry(k.heap);
    vol->Name.assign(label);
    vol->Attr = kAttrVolume | kAttrDirectory;
    vol->Size = 1457664.0 - v;
    InsertSorted(vol, k.cat.Root);
    for (int d = 0; d < kDirsPerVolume; ++d) {
      CatEntryPtr dir = NewEntry(k.heap);
      char path[40];
      std::snprintf(path, sizeof path, "%s\\%s%02d", label, kStems[d % std::size(kStems)], d);
      SetComment(k.heap, *dir, path);
      InsertSorted(dir, vol);
      for (const std::string& name : DirNames(rng)) {
        CatEntryPtr f = NewEntry(k.heap);
        f->Name.assign(name);
        f->Attr = kAttrArchive;
        f->Size = double(rng() % 400000);
        f->Date = static_cast<int16_t>(((9 + rng() % 10) << 9) | ((1 + rng() % 12) << 5) | (1 + rng() % 28));
        InsertSorted(f, dir);
      }
    }
  }
}

void BM_TreeOfAMillionFiles(benchmark::State& state) {
  auto k = std::make_unique<Kivol>();
  k->heap.budget = 1LL << 40;
  ResetCatalog(k->cat, k->heap, k->set.def.DefaultCatalog);
  double before = RssNow(), after = 0, arenaBefore = double(ArenaBytesReserved()), arenaAfter = 0;
  for (auto _ : state) {
    std::mt19937 rng(1989);
    BuildCatalog(*k, rng);
    state.PauseTiming();
    after = RssNow();
    arenaAfter = double(ArenaBytesReserved());
    ResetCatalog(k->cat, k->heap, k->set.def.DefaultCatalog);  // frees the tree; its slots serve the next round
    state.ResumeTiming();
  }
  state.counters["files"] = kFiles;
  state.counters["bytes_per_entry"] = (after - before) / kFiles;
  state.counters["arena_bytes_per_entry"] = (arenaAfter - arenaBefore) / kFiles;
  state.counters["sizeof_CatEntry"] = double(sizeof(CatEntry));
  state.counters["peak_rss_MiB"] = RssPeak() / (1024.0 * 1024.0);
  state.counters["rss_growth_MiB"] = (after - before) / (1024.0 * 1024.0);
}
// One round: the resident-memory figures are those of the first build.
BENCHMARK(BM_TreeOfAMillionFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

// Writes a tree of the catalog's shape in ncdu's export format.
void WriteNcduJson(const std::string& path, int volumes) {
  std::ofstream f(path);
  std::mt19937 rng(1989);
  f << "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1},\n"
       "[{\"name\":\"/catalog\",\"asize\":4096,\"dsize\":4096,\"dev\":1}";
  for (int v = 0; v < volumes; ++v) {
    char label[16];
    std::snprintf(label, sizeof label, "DISK%03d", v);
    f << ",\n[{\"name\":\"" << label << "\",\"asize\":4096}";
    for (int d = 0; d < kDirsPerVolume; ++d) {
      f << ",\n[{\"name\":\"" << kStems[d % std::size(kStems)] << (d < 10 ? "0" : "") << d
        << "\",\"asize\":4096}";
      for (const std::string& name : DirNames(rng))
        f << ",\n{\"name\":\"" << name << "\",\"asize\":" << rng() % 400000 << ",\"dsize\":4096}";
      f << "]";
    }
    f << "]";
  }
  if (volumes == 0) f << ",\n{\"name\":\"README.TXT\",\"asize\":100}";  // the baseline: one file
  f << "]]\n";
}

// Peak resident bytes of ncdu once it shows the tree of json; -1 if ncdu
// could not be run, with the reason in err.
double NcduPeak(const std::string& json, std::string& err) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) { err = "forkpty failed"; return -1; }
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    execlp("ncdu", "ncdu", "-f", json.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  bool shown = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    // The browser's footer (while loading it says "Total items:").
    shown = out.find("Items:") != std::string::npos;
  }
  double hwm = -1;
  if (shown) {
    std::ifstream st("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(st, line);)
      if (line.rfind("VmHWM:", 0) == 0) hwm = std::atof(line.c_str() + 6) * 1024.0;
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  if (!shown) err = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "ncdu is not installed"
                                                                     : "ncdu did not show the tree";
  return hwm;
}

void BM_NcduPeer(benchmark::State& state) {
  char dir[] = "/tmp/kivol-bench-XXXXXX";
  if (!mkdtemp(dir)) { state.SkipWithError("no scratch directory"); return; }
  const std::string big = std::string(dir) + "/big.json", tiny = std::string(dir) + "/tiny.json";
  WriteNcduJson(big, kVolumes);
  WriteNcduJson(tiny, 0);
  double peakBig = -1, peakTiny = -1;
  std::string err;
  for (auto _ : state) {
    peakBig = NcduPeak(big, err);
    if (peakBig >= 0) peakTiny = NcduPeak(tiny, err);
  }
  std::remove(big.c_str());
  std::remove(tiny.c_str());
  rmdir(dir);
  if (peakBig < 0 || peakTiny < 0) { state.SkipWithError(err.c_str()); return; }
  state.counters["files"] = kFiles;
  state.counters["bytes_per_entry"] = (peakBig - peakTiny) / kFiles;
  state.counters["peak_rss_MiB"] = peakBig / (1024.0 * 1024.0);
}
BENCHMARK(BM_NcduPeer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
