// The commands on a catalog of a million entries (100 volumes x 100
// directory nodes x 100 files, names starting with every letter in turn,
// one file in ten with a comment), each from process start to exit, beside
// the catalog loaded alone and the peers grep -c and cat on the same file.
//
// Figures: the time of one run; peak_MB, the peak resident memory of the
// run (GNU time for a program, the child's own for the load alone); at the
// end, find and export set against the load alone (the program's own memory
// shows in its run on an empty catalog).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "catalog/text_store.h"
#include "../tests/support/reporter.h"
#include "files/textfile.h"
#include "run/kivol.h"

extern char** environ;

namespace {

std::string gDir, gFile, gProgram;
std::map<std::string, double> gSeconds, gPeak;  // by benchmark: one run's time, peak MB

// The catalog file written straight from the generator, so that this process
// stays small and the children it forks measure their own memory.
size_t WriteMillion(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  char line[160];
  for (int v = 0; v < 100; ++v) {
    std::fprintf(f, "24 %8.0f 0 F%cTDISK%03d:\r\n", 362496.0 * (v + 1), v < 99 ? 'T' : 'F', v);
    for (int d = 0; d < 100; ++d) {
      std::fprintf(f, "0        0 0 T%cT\r\nDISK%03d:\\PROJECTS\\SUB%03d\r\n", d < 99 ? 'T' : 'F', v, d);
      for (int e = 0; e < 100; ++e) {
        const bool comment = e % 10 == 0;
        const double size = 1000.0 * e + d * 7 + v + (e == 99 ? 5e9 : 0);
        std::snprintf(line, sizeof line, "32 %8.0f %d %c%cF%cFIL%04d.%s\r\n", size, 4660 + e, comment ? 'T' : 'F',
                      e < 99 ? 'T' : 'F', 'A' + (e + d) % 26, e, e % 3 ? "TXT" : "EXE");
        std::fputs(line, f);
        if (comment)
          std::fprintf(f, "comment of volume %d, directory %d, file %d: kept with the catalog\r\n", v, d, e);
      }
    }
  }
  std::fclose(f);
  return std::filesystem::file_size(path);
}

// Runs a program with its output to /dev/null under GNU time; true when it
// ended with one of the codes wanted. Its peak resident memory in MB.
bool Run(const std::vector<std::string>& args, const std::vector<int>& codes, double& peakMB) {
  const std::string rss = gDir + "/rss.txt";
  std::vector<std::string> all = {"/usr/bin/time", "-f", "%M", "-o", rss};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return false;
  // The figure is the file's last line (a non-zero exit is noted above it).
  std::ifstream in(rss);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  peakMB = std::atof(last.c_str()) / 1024.0;
  for (int c : codes)
    if (WEXITSTATUS(status) == c) return true;
  return false;
}

void Record(benchmark::State& st, const std::string& name, double seconds, double peak) {
  if (st.iterations() == 0) return;
  gSeconds[name] = seconds / static_cast<double>(st.iterations());
  gPeak[name] = peak;
  st.counters["peak_MB"] = peak;
}

void BM_Program(benchmark::State& st, std::string name, std::vector<std::string> args,
                std::vector<int> codes) {
  if (args[0] == "kivol") {
    if (gProgram.empty()) { st.SkipWithError("the kivol program is not built beside the benchmarks"); return; }
    args[0] = gProgram;
  }
  double seconds = 0, peak = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    if (!Run(args, codes, peak)) { st.SkipWithError("the program failed"); break; }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.SetIterationTime(s);
    seconds += s;
  }
  Record(st, name, seconds, peak);
}

// The catalog loaded alone, as every command loads it, in a child process
// of its own (its peak memory its own).
void BM_LoadAlone(benchmark::State& st) {
  double seconds = 0, peak = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      Kivol k;
      ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
      TextReader r;
      if (!OpenTextRead(r, gFile)) _exit(2);
      ReadTextCatalog(k.cat, k.heap, r, Quiet());
      _exit(k.cat.CatalogIOError || k.cat.OutOfMemory ? 3 : 0);
    }
    int status = 0;
    struct rusage ru {};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      st.SkipWithError("the load failed");
      break;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.SetIterationTime(s);
    seconds += s;
    peak = static_cast<double>(ru.ru_maxrss) / 1024.0;
  }
  Record(st, "load", seconds, peak);
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/kivol-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  gDir = tmpl;
  gFile = gDir + "/CATALOG.CAT";
  const size_t bytes = WriteMillion(gFile);
  if (!bytes) return 1;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto prog = self.parent_path().parent_path() / "bin" / "kivol";
  if (!ec && std::filesystem::exists(prog)) gProgram = prog.string();
  // The commands take the catalog and the defaults of this directory, and
  // no configuration file of the machine's.
  if (chdir(gDir.c_str()) != 0) return 1;
  setenv("XDG_CONFIG_HOME", (gDir + "/config").c_str(), 1);
  std::printf("catalog file: %zu bytes, 1,000,000 entries, %s\n", bytes, gFile.c_str());

  auto reg = [](const char* name, benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
    (void)name;
  };
  reg("load", benchmark::RegisterBenchmark("LoadCatalogAlone", BM_LoadAlone));
  reg("find", benchmark::RegisterBenchmark("kivol_find_name_*.XYZ", BM_Program, std::string("find-none"),
                                           std::vector<std::string>{"kivol", "find", "--name", "*.XYZ"},
                                           std::vector<int>{1}));
  reg("findA", benchmark::RegisterBenchmark("kivol_find_name_A*", BM_Program, std::string("find-A"),
                                            std::vector<std::string>{"kivol", "find", "--name", "A*"},
                                            std::vector<int>{0}));
  std::ofstream(gDir + "/EMPTY.CAT").flush();  // the program's own memory, without a catalog
  reg("empty", benchmark::RegisterBenchmark("kivol_find_on_an_empty_catalog", BM_Program, std::string("empty"),
                                            std::vector<std::string>{"kivol", "find", "--catalog", "EMPTY.CAT"},
                                            std::vector<int>{1}));
  reg("grep", benchmark::RegisterBenchmark("Peer/grep_-c_XYZ", BM_Program, std::string("grep"),
                                           std::vector<std::string>{"grep", "-c", "XYZ", gFile},
                                           std::vector<int>{0, 1}));
  reg("export", benchmark::RegisterBenchmark("kivol_export_jsonl", BM_Program, std::string("export"),
                                             std::vector<std::string>{"kivol", "export", "--format", "jsonl"},
                                             std::vector<int>{0}));
  reg("cat", benchmark::RegisterBenchmark("Peer/cat", BM_Program, std::string("cat"),
                                          std::vector<std::string>{"cat", gFile}, std::vector<int>{0}));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  auto ms = [](const char* n) { return gSeconds.count(n) ? gSeconds[n] * 1000 : -1; };
  if (ms("load") > 0) {
    std::printf("\nload alone %.0f ms, %.0f MB peak\n", ms("load"), gPeak["load"]);
    for (const char* n : {"find-none", "find-A", "export"})
      if (ms(n) > 0)
        std::printf("%-10s %6.0f ms = %.2f x the load alone, %.0f MB peak = %.2f x the load's\n", n, ms(n),
                    ms(n) / ms("load"), gPeak[n], gPeak[n] / gPeak["load"]);
    if (ms("empty") > 0)
      std::printf("the program on an empty catalog: %.0f ms, %.0f MB peak\n", ms("empty"), gPeak["empty"]);
    if (ms("grep") > 0) std::printf("grep -c    %6.0f ms, %.0f MB peak\n", ms("grep"), gPeak["grep"]);
    if (ms("cat") > 0) std::printf("cat        %6.0f ms, %.0f MB peak\n", ms("cat"), gPeak["cat"]);
  }
  std::filesystem::remove_all(gDir, ec);
  return 0;
}
