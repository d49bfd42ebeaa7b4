// Whole files read for their hashes (media/content.h), the work under
// `kivol read --hash` and `kivol audit --content`: the mixed tree that
// bench/content_figures.sh makes (KIVOL_BENCH_TREE, default
// /var/tmp/kivol-bench/mixed2g), warm, with no hash, XXH3-128 and SHA-256,
// by one reader and by one a core (a medium that gains from readers side
// by side). Bytes per second are the files' bytes.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/content.h"

namespace {

struct Tree {
  std::string root;
  std::vector<std::string> paths;
  int64_t bytes = 0;
};

const Tree& TheTree() {
  static Tree t = [] {
    Tree r;
    const char* e = std::getenv("KIVOL_BENCH_TREE");
    r.root = e && *e ? e : "/var/tmp/kivol-bench/mixed2g";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(r.root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      r.paths.push_back(std::filesystem::relative(it->path(), r.root).string());
      r.bytes += int64_t(it->file_size());
    }
    std::sort(r.paths.begin(), r.paths.end());
    return r;
  }();
  return t;
}

// A host directory whose readers may always go side by side, whatever the
// disk under it says: the figures are of the readers, not of the heuristic.
struct SideBySide : Medium {
  std::unique_ptr<Medium> host;
  bool StillInserted(const struct stat& st) const override { return host->StillInserted(st); }
  DirRef Root() const override { return host->Root(); }
  bool List(DirRef& d, std::shared_ptr<const MediumListing>& out, MediumFault& f) override { return host->List(d, out, f); }
  bool Find(DirRef& d, std::string_view n, MediumEntry& out, bool& found, MediumFault& f) override {
    return host->Find(d, n, out, found, f);
  }
  bool Enter(const DirRef& d, const MediumEntry& e, DirRef& c, bool& s, MediumFault& f) override {
    return host->Enter(d, e, c, s, f);
  }
  std::unique_ptr<MediumFile> Open(const DirRef& d, const MediumEntry& e, MediumFault& f) override {
    return host->Open(d, e, f);
  }
  bool Label(const DirRef& d, std::string& l, bool& found, MediumFault& f) override { return host->Label(d, l, found, f); }
  bool Geometry(const DirRef& d, uint64_t& a, uint64_t& b, MediumFault& f) override { return host->Geometry(d, a, b, f); }
  bool FreeClusters(const DirRef& d, uint64_t& n, MediumFault& f) override { return host->FreeClusters(d, n, f); }
  int ParallelReaders(const DirRef&) const override { return 64; }
  bool ReadsSideBySide() const override { return true; }
  std::unique_ptr<MediumFile> OpenPath(const DirRef& at, std::string_view p, PathCache& c, MediumFault& f) override {
    return host->OpenPath(at, p, c, f);
  }
};

void BM_ReadContents(benchmark::State& state) {
  const Tree& t = TheTree();
  if (t.paths.empty()) {
    state.SkipWithError("no tree: run bench/content_figures.sh once, or set KIVOL_BENCH_TREE");
    return;
  }
  struct stat st;
  stat(t.root.c_str(), &st);
  SideBySide m;
  m.host = OpenHostMedium(t.root, st);
  ContentRead how;
  how.readers = state.range(0) ? int(state.range(0)) : DefaultContentReaders();
  if (state.range(1) == 1) how.algorithms = {HashAlgorithm::Xxh128};
  if (state.range(1) == 2) how.algorithms = {HashAlgorithm::Sha256};
  for (auto _ : state) {
    std::vector<ContentJob> jobs(t.paths.size());
    for (size_t i = 0; i < jobs.size(); ++i) jobs[i].path = t.paths[i];
    ReadContents(m, m.Root(), jobs, how);
    benchmark::DoNotOptimize(jobs.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * t.bytes);
  state.counters["readers"] = how.readers;
}
// readers (0: one a core), hash (0 none, 1 xxh128, 2 sha256)
BENCHMARK(BM_ReadContents)
    ->ArgNames({"readers", "hash"})
    ->Args({1, 0})->Args({0, 0})
    ->Args({1, 1})->Args({0, 1})
    ->Args({1, 2})->Args({0, 2})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
