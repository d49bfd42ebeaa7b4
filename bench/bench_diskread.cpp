// Reading volumes into the catalog beside find(1) walking the same tree, and
// listing an ARC archive beside arc(1) listing it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/tree.h"
#include "diskread/archive.h"
#include "diskread/walk.h"
#include "diskread/volume.h"
#include "platform/dos.h"
#include "shell/kivol.h"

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

int64_t CountEntries(CatEntryPtr vol) {
  int64_t n = 0;
  for (CatEntryPtr d = vol->FirstChild; d; d = d->Next)
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next) ++n;
  return n;
}

void ReadTree(benchmark::State& state, const fs::path& root) {
  int64_t entries = 0;
  for (auto _ : state) {
    Kivol k;
    std::string err;
    if (!MapDrive(k, 'D', {root.string()}, err)) {
      state.SkipWithError(err.c_str());
      return;
    }
    NewCatalog(k);
    CatEntryPtr vol = NewEntry(k);
    if (!ReadVolume(k, vol, "D")) {
      state.SkipWithError("volume not read");
      return;
    }
    entries = CountEntries(vol);
    FreeSubtree(k, vol);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void FindTree(benchmark::State& state, const fs::path& root) {
  std::string cmd = "find '" + root.string() + "' -printf '%s %T@ %m %p\\n' >/dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
}

fs::path TreeOf200k() { return Tree("tree", 2000, 100); }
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

static void BM_ReadVolume_200kFiles2kDirs(benchmark::State& s) { ReadTree(s, TreeOf200k()); }
static void BM_Find_200kFiles2kDirs(benchmark::State& s) { FindTree(s, TreeOf200k()); }
static void BM_ReadVolume_100kFilesOneDir(benchmark::State& s) { ReadTree(s, FlatOf100k()); }
static void BM_Find_100kFilesOneDir(benchmark::State& s) { FindTree(s, FlatOf100k()); }
static void BM_ReadVolume_100kLongNamesOneDir(benchmark::State& s) { ReadTree(s, FlatOf100kLong()); }
static void BM_Find_100kLongNamesOneDir(benchmark::State& s) { FindTree(s, FlatOf100kLong()); }

static void BM_ListArchive_10kMembers(benchmark::State& state) {
  fs::path p = Archive(10000);
  int64_t members = 0;
  for (auto _ : state) {
    Kivol k;
    std::string err;
    if (!MapDrive(k, 'D', {p.parent_path().string()}, err) || ChangeDir(k, "D:\\") != 0) {
      state.SkipWithError("drive");
      return;
    }
    NewCatalog(k);
    CatEntryPtr vol = NewEntry(k);
    CatEntryPtr dir = NewEntry(k);
    InsertSorted(k, dir, vol);
    CatEntryPtr arc = NewEntry(k);
    arc->Name.assign("BIG.ARC");
    InsertSorted(k, arc, dir);
    ReadArchive(k, vol, "", arc);
    if (arc->Comment) state.SkipWithError("archive read as corrupted");
    members = CountEntries(vol) - 1;
    FreeSubtree(k, vol);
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
BENCHMARK(BM_ListArchive_10kMembers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArcList_10kMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
