// Writing and reading a catalog of a million entries (100 volumes x 100
// directory nodes x 100 files, one file in ten with a comment), beside
// `wc -l` and `cat >/dev/null` on the same file, and the real program going
// from start-up to the main menu with that catalog.
//
// Figures: MB_per_s (10^6 bytes of catalog text a second), peak_MB (the peak
// resident memory while the direction ran: the process's own for the
// catalog, the peer's own (through GNU time) for the peers, the program's own
// at its main menu).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "catalog/text_store.h"
#include "../tests/support/reporter.h"
#include "files/textfile.h"
#include "run/kivol.h"

extern char** environ;

namespace {

std::string gDir, gFile;
size_t gFileBytes = 0;
std::unique_ptr<Kivol> gK;

CatEntryPtr Link(Kivol& k, CatEntryPtr parent, CatEntryPtr& last) {
  CatEntryPtr e = NewEntry(k.heap);
  e->Parent = parent;
  if (last) last->Next = e;
  else parent->FirstChild = e;
  last = e;
  return e;
}

void BuildMillion(Kivol& k) {
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr lastVol;
  char buf[96];
  for (int v = 0; v < 100; ++v) {
    CatEntryPtr vol = Link(k, k.cat.Root, lastVol);
    std::snprintf(buf, sizeof buf, "DISK%03d:", v);
    vol->Name.assign(buf);
    vol->Attr = 0x18;
    vol->Size = 362496.0 * (v + 1);
    CatEntryPtr lastDir;
    for (int d = 0; d < 100; ++d) {
      CatEntryPtr dir = Link(k, vol, lastDir);
      std::snprintf(buf, sizeof buf, "DISK%03d:\\PROJECTS\\SUB%03d", v, d);
      dir->Comment = NewComment(k.heap, buf);
      CatEntryPtr lastFile;
      for (int f = 0; f < 100; ++f) {
        CatEntryPtr e = Link(k, dir, lastFile);
        std::snprintf(buf, sizeof buf, "FILE%04d.%s", f, f % 3 ? "TXT" : "EXE");
        e->Name.assign(buf);
        e->Attr = 0x20;
        e->Size = 1000.0 * f + d * 7 + v + (f == 99 ? 5e9 : 0);
        e->Date = static_cast<int16_t>(4660 + f);
        if (f % 10 == 0) {
          std::snprintf(buf, sizeof buf, "comment of volume %d, directory %d, file %d: kept with the catalog", v, d, f);
          e->Comment = NewComment(k.heap, buf);
        }
      }
    }
  }
}

size_t CountEntries(CatEntryPtr p) {
  size_t n = 0;
  for (CatEntryPtr c = p->FirstChild; c; c = c->Next) n += 1 + CountEntries(c);
  return n;
}

// The peak resident memory is reset so that each direction shows its own.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
double StatusMB(const char* field) {
  std::ifstream s("/proc/self/status");
  std::string line;
  while (std::getline(s, line))
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
  return 0;
}

void Report(benchmark::State& st, double peakMB) {
  st.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(gFileBytes) / 1e6 * st.iterations(),
                                               benchmark::Counter::kIsRate);
  st.counters["peak_MB"] = peakMB;
  st.SetBytesProcessed(static_cast<int64_t>(gFileBytes) * st.iterations());
}

void BM_WriteCatalog(benchmark::State& st) {
  Kivol& k = *gK;  // holds the catalog built by main
  const std::string out = gDir + "/WRITTEN.CAT";
  ResetPeak();
  for (auto _ : st) {
    if (!WriteCatalogFile(out, k.cat, *k.dos.files)) st.SkipWithError("the write failed");
  }
  Report(st, StatusMB("VmHWM:"));
  st.counters["entries"] = static_cast<double>(CountEntries(k.cat.Root));
}

void BM_ReadCatalog(benchmark::State& st) {
  Kivol& k = *gK;
  size_t entries = 0;
  ResetPeak();
  for (auto _ : st) {
    st.PauseTiming();
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);  // giving up the previous tree is not part of the read
    k.cat.CatalogIOError = k.cat.OutOfMemory = false;
    st.ResumeTiming();
    TextReader r;
    if (!OpenTextRead(r, gFile)) { st.SkipWithError("cannot open"); break; }
    ReadTextCatalog(k.cat, k.heap, r, Quiet());
    if (k.cat.CatalogIOError || k.cat.OutOfMemory) st.SkipWithError("the read failed");
  }
  Report(st, StatusMB("VmHWM:"));
  entries = CountEntries(k.cat.Root);
  st.counters["entries"] = static_cast<double>(entries);
}

// Runs a program with its output to /dev/null; true when it ran and ended
// well.
bool Spawn(const char* const argv[]) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peak resident memory of a peer, in MB. A child's own figure from
// wait4 would include this process's (exec keeps the larger of the two), so
// GNU time, small itself, measures the peer as its own child.
double PeerPeakMB(const char* tool) {
  const std::string out = gDir + "/peer-rss.txt";
  const char* argv[] = {"/usr/bin/time", "-f", "%M", "-o", out.c_str(), tool,
                        std::string(tool) == "wc" ? "-l" : gFile.c_str(),
                        std::string(tool) == "wc" ? gFile.c_str() : nullptr, nullptr};
  if (!Spawn(argv)) return -1;
  std::ifstream in(out);
  double kb = -1;
  in >> kb;
  return kb < 0 ? -1 : kb / 1024.0;
}

void BM_Peer(benchmark::State& st, const char* tool) {
  const char* wc[] = {"wc", "-l", gFile.c_str(), nullptr};
  const char* cat[] = {"cat", gFile.c_str(), nullptr};
  const char* const* argv = std::string(tool) == "wc" ? wc : cat;
  for (auto _ : st) {
    if (!Spawn(argv)) { st.SkipWithError("the peer failed"); break; }
  }
  Report(st, PeerPeakMB(tool));
}

// The peak resident memory of a running process, in MB.
double ProcessPeakMB(pid_t pid) {
  std::ifstream s("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(s, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// The real program in a pseudo-terminal: started in a directory holding the
// catalog and a defaults file without the title screen; ENTER in the Read
// box; timed until the main menu is drawn.
std::string gProgram;

bool WaitFor(int fd, std::string& seen, const char* text, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buf[65536];
  while (seen.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    struct pollfd p {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

void BM_ProgramStartToMainMenu(benchmark::State& st) {
  if (gProgram.empty()) { st.SkipWithError("the kivol program is not built beside the benchmarks"); return; }
  double loadSeconds = 0, peak = 0;
  for (auto _ : st) {
    auto start = std::chrono::steady_clock::now();
    struct winsize ws {25, 80, 0, 0};
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      if (chdir(gDir.c_str()) != 0) _exit(99);
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      execl(gProgram.c_str(), gProgram.c_str(), static_cast<char*>(nullptr));
      _exit(98);
    }
    if (pid < 0) { st.SkipWithError("forkpty failed"); break; }
    std::string seen;
    bool ok = WaitFor(master, seen, "Read Catalog from disk", 10);
    auto enter = std::chrono::steady_clock::now();
    if (ok) ok = write(master, "\r", 1) == 1;
    size_t mark = seen.size();
    // The main menu's last line ends in "<ESC> to quit".
    if (ok) {
      seen.erase(0, mark);
      ok = WaitFor(master, seen, "quit", 10);
    }
    auto menu = std::chrono::steady_clock::now();
    if (ok) peak = std::max(peak, ProcessPeakMB(pid));
    kill(pid, SIGTERM);
    int status;
    struct rusage ru {};
    std::string drain;
    WaitFor(master, drain, "\x01\x02never", 0.2);
    if (wait4(pid, &status, WNOHANG, &ru) == 0) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &ru);
    }
    close(master);
    if (!ok) { st.SkipWithError("the program did not reach the main menu"); break; }
    st.SetIterationTime(std::chrono::duration<double>(menu - start).count());
    loadSeconds += std::chrono::duration<double>(menu - enter).count();
  }
  if (st.iterations() > 0) {
    st.counters["enter_to_menu_ms"] = loadSeconds / static_cast<double>(st.iterations()) * 1000;
  }
  Report(st, peak);
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/kivol-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  gDir = tmpl;
  gFile = gDir + "/CATALOG.CAT";
  gK = std::make_unique<Kivol>();
  gK->heap.budget = 1LL << 34;
  BuildMillion(*gK);
  if (!WriteCatalogFile(gFile, gK->cat, *gK->dos.files)) {
    std::fprintf(stderr, "cannot write %s\n", gFile.c_str());
    return 1;
  }
  gFileBytes = std::filesystem::file_size(gFile);
  {
    // A defaults file as the built-in values with the title screen off.
    std::ofstream d(gDir + "/KIVOL.DEF", std::ios::binary);
    const char* lines[] = {"CATALOG.CAT", "0", "15", "1", "10", "7", "4", "3", "10", "14", "0", "0", "1", "0", "0"};
    for (const char* l : lines) d << l << "\r\n";
  }
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto prog = self.parent_path().parent_path() / "bin" / "kivol";
  if (!ec && std::filesystem::exists(prog)) gProgram = prog.string();
  std::printf("catalog file: %zu bytes, %s\n", gFileBytes, gFile.c_str());

  benchmark::RegisterBenchmark("WriteCatalog", BM_WriteCatalog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
  benchmark::RegisterBenchmark("ReadCatalog", BM_ReadCatalog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
  benchmark::RegisterBenchmark("Peer/wc_-l", BM_Peer, "wc")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
  benchmark::RegisterBenchmark("Peer/cat_to_null", BM_Peer, "cat")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
  benchmark::RegisterBenchmark("ProgramStartToMainMenu", BM_ProgramStartToMainMenu)
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gK.reset();
  std::filesystem::remove_all(gDir, ec);
  return 0;
}
