// Reading other tools' listings: a million-entry ncdu export (as `ncdu -e
// -o` writes one) read and parsed in this process, and the same read as a
// process of its own beside ncdu loading the export (`ncdu -f FILE -o
// /dev/null`: ncdu reads the whole export and writes it out again, the
// nearest it comes to a load without a terminal; bench/import_figures.sh
// also times its interactive load under tmux). rclone and hash lists of
// 100,000 files in process. The fixtures are made once under the bench
// folder and kept.
//   bench_import --parse FORMAT FILE   reads one listing as the program does
//                                      and prints its number of entries
//   bench_import --make-ncdu N FILE    writes an export of N entries
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_fixtures.h"
#include "import/listing.h"

namespace {

// Names of many lengths and scripts, as a home folder has them.
std::string FileName(uint64_t i, uint64_t r) {
  char b[96];
  switch (r % 6) {
    case 0: std::snprintf(b, sizeof b, "IMG_%06" PRIu64 ".JPG", i); break;
    case 1: std::snprintf(b, sizeof b, "Quarterly report %" PRIu64 " (final, v%" PRIu64 ").docx", i, r % 9); break;
    // The literal is split after \xA9 because the "e" that follows is a hex digit and would
    // otherwise be read as part of the escape.
    case 2: std::snprintf(b, sizeof b, "donn\xC3\xA9" "es_%" PRIu64 ".csv", i); break;
    case 3: std::snprintf(b, sizeof b, "module_%" PRIu64 ".cpp", i); break;
    case 4: std::snprintf(b, sizeof b, "%" PRIu64 ".log", i); break;
    default: std::snprintf(b, sizeof b, "Holiday \\ \"beach\" %" PRIu64 ".mp4", i); break;  // escapes
  }
  std::string s = b;
  std::string out;
  for (char c : s) {  // as JSON text
    // Working byte by byte is enough for UTF-8: the bytes of a multi-byte character are all 0x80
    // or above and never equal a quote or backslash.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The start value is fixed, so a generator given the same count writes the same text on every run.
struct Lcg {
  uint64_t s = 88172645463325252ull;
  // The assignment binds tighter than the comma, so the state is advanced first (modulo 2^64) and
  // its upper 47 bits are returned.
  uint64_t operator()() { return s = s * 6364136223846793005ull + 1442695040888963407ull, s >> 17; }
};

// An export of `entries` entries below the scanned folder: 10 folders of
// 100 folders each, the files spread over all of them.
std::string NcduExport(uint64_t entries) {
  // The ten top folders and their 1000 subfolders count as entries, so the count asked for must be
  // at least 1010.
  const uint64_t dirs = 10 + 10 * 100;
  const uint64_t files = entries - dirs;
  // For 1,000,000 entries there are 998,990 files: 989 in each subfolder, and (998,990 - 989,000)
  // / 10 = 999 directly in each top folder.
  const uint64_t perSub = files / 1010, perTop = (files - perSub * 1000) / 10;
  // What the division by ten leaves over, 0 to 9 files, is handed out one per top folder until it
  // is used up, so the total comes out exact.
  uint64_t extra = files - perSub * 1000 - perTop * 10;
  std::string s = "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1700000000},\n";
  s.reserve(entries * 120);
  Lcg rnd;
  uint64_t n = 0;
  char b[256];
  // Opens a folder: a JSON array whose first element describes the folder itself. The caller
  // writes the comma before it and the closing bracket after its contents.
  auto dir = [&](const char* name) {
    std::snprintf(b, sizeof b,
                  "[{\"name\":\"%s\",\"asize\":4096,\"dsize\":4096,\"uid\":1000,\"gid\":1000,\"mode\":16877,"
                  "\"mtime\":%" PRIu64 "}",
                  name, 1600000000 + rnd() % 100000000);
    s += b;
  };
  // The leading comma is right for every file, since a folder's own object always stands before it
  // in the array.
  auto file = [&]() {
    const uint64_t r = rnd(), size = r % 5000000;
    // dsize is the size rounded up to whole 4096-byte blocks: 5000 becomes 8192, and 0 stays 0.
    std::snprintf(b, sizeof b,
                  ",\n{\"name\":\"%s\",\"asize\":%" PRIu64 ",\"dsize\":%" PRIu64
                  ",\"uid\":1000,\"gid\":1000,\"mode\":33188,\"mtime\":%" PRIu64 "}",
                  FileName(n++, r).c_str(), size, (size + 4095) / 4096 * 4096, 1500000000 + r % 300000000);
    s += b;
  };
  dir("/home/user");
  char name[32];
  for (int t = 0; t < 10; ++t) {
    std::snprintf(name, sizeof name, "Folder %02d", t);
    s += ",\n";
    dir(name);
    for (int d = 0; d < 100; ++d) {
      std::snprintf(name, sizeof name, "sub %03d", d);
      s += ",\n";
      dir(name);
      for (uint64_t i = 0; i < perSub; ++i) file();
      s += "]";
    }
    for (uint64_t i = 0; i < perTop + (extra ? 1 : 0); ++i) file();
    if (extra) --extra;
    s += "]";
  }
  // The first bracket closes /home/user, the second the outer array that began with the version
  // numbers.
  s += "]]\n";
  return s;
}

std::string RcloneListing(uint64_t files) {
  std::string s = "[\n";
  Lcg rnd;
  char b[512];
  for (uint64_t i = 0; i < files; ++i) {
    const uint64_t r = rnd();
    // Each group of 100 files is preceded by its folder's own object, so 100,000 files give
    // 101,000 entries. Its comma is unconditional because a file always follows.
    if (i % 100 == 0) {
      std::snprintf(b, sizeof b,
                    "{\"Path\":\"dir %03" PRIu64 "\",\"Name\":\"dir %03" PRIu64
                    "\",\"Size\":-1,\"MimeType\":\"inode/directory\",\"ModTime\":\"2023-04-05T06:07:08.123456789Z\","
                    "\"IsDir\":true},\n",
                    i / 100, i / 100);
      s += b;
    }
    const std::string name = FileName(i, r);
    // The zero-padded pieces add up to the digests' real lengths: 16 + 16 hex digits for md5, 16 +
    // 16 + 8 for sha1. The last file gets no comma, which keeps the array valid JSON.
    std::snprintf(b, sizeof b,
                  "{\"Path\":\"dir %03" PRIu64 "/%s\",\"Name\":\"%s\",\"Size\":%" PRIu64
                  ",\"MimeType\":\"application/octet-stream\",\"ModTime\":\"2024-01-02T03:04:05.%09" PRIu64
                  "+01:00\",\"IsDir\":false,\"Hashes\":{\"md5\":\"%016" PRIx64 "%016" PRIx64 "\",\"sha1\":\"%016" PRIx64
                  "%016" PRIx64 "%08" PRIx64 "\"}}%s\n",
                  i / 100, name.c_str(), name.c_str(), r % 1000000, r % 1000000000, r, ~r, r ^ 1, r ^ 2, r & 0xFFFFFFFF,
                  i + 1 < files ? "," : "");
    s += b;
  }
  return s + "]\n";
}

std::string Sha256List(uint64_t files) {
  std::string s;
  Lcg rnd;
  char b[256];
  for (uint64_t i = 0; i < files; ++i) {
    const uint64_t r = rnd();
    // Four pieces of 16 hex digits make the 64 of a SHA-256, followed by two spaces and the path.
    std::snprintf(b, sizeof b, "%016" PRIx64 "%016" PRIx64 "%016" PRIx64 "%016" PRIx64 "  ./dir %03" PRIu64 "/file %" PRIu64 ".dat\n",
                  r, ~r, r ^ 1, r ^ 2, i / 100, i);
    s += b;
  }
  return s;
}

// A fixture file made once (written beside and renamed when complete).
std::string Fixture(const std::string& name, std::string (*make)(uint64_t), uint64_t n) {
  const std::string path = benchfx::BaseDir() + "/" + name;
  // An existing file is taken by name alone, so after a change to a generator the old fixture has
  // to be deleted or renamed.
  if (benchfx::Exists(path)) return path;
  const std::string part = path + ".part";
  {
    // The inner block closes the stream before the rename, so the final name only appears once the
    // data has been handed over.
    std::ofstream o(part, std::ios::binary | std::ios::trunc);
    o << make(n);
    if (!o) return "";
  }
  return std::rename(part.c_str(), path.c_str()) == 0 ? path : "";
}

constexpr uint64_t kMillion = 1000000;
std::string Ncdu1M() { return Fixture("ncdu-export-1M.json", NcduExport, kMillion); }

// The return value becomes the exit status: 2 for an unknown format or unreadable file, 1 for a
// listing that does not parse, 0 with the count on standard output, where PeerRun picks it up.
int ParseOnce(const std::string& formatName, const std::string& path) {
  ListingFormat format;
  if (!ListingFormatByName(formatName, format)) return 2;
  ListingText text;
  std::string error;
  if (!ReadListingText(path, text, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const Listing l = ParseListing(format, text.View());
  if (!l.ok()) {
    std::fprintf(stderr, "%s\n", DescribeListingError(l.errors[0]).c_str());
    return 1;
  }
  std::printf("%zu\n", l.entries.size());
  return 0;
}

void ReadAndParse(benchmark::State& state, const std::string& path, ListingFormat format, size_t expect) {
  // Fixture returns an empty path when it could not make the file.
  if (path.empty()) {
    state.SkipWithError("no fixture");
    return;
  }
  size_t entries = 0, bytes = 0;
  for (auto _ : state) {
    // Text and listing are made inside the loop, so each iteration also pays for freeing them.
    ListingText text;
    std::string error;
    if (!ReadListingText(path, text, error)) {
      // SkipWithError does not end the loop by itself, hence the return.
      state.SkipWithError(error.c_str());
      return;
    }
    const Listing l = ParseListing(format, text.View());
    if (!l.ok()) {
      state.SkipWithError(DescribeListingError(l.errors[0]).c_str());
      return;
    }
    entries = l.entries.size();
    bytes = text.View().text.size();
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  if (entries != expect) state.SkipWithError("wrong number of entries");
}

std::string gSelf;

void PeerRun(benchmark::State& state, const std::vector<std::string>& argv, bool ours) {
  // Our own output is kept in a file because the entry count in it is checked after the runs.
  std::string out = ours ? benchfx::BaseDir() + "/import.out" : "/dev/null";
  benchfx::Run(argv);  // the export in the page cache before anything is timed
  long peak = 0;
  for (auto _ : state) {
    const benchfx::Ran ran = benchfx::Run(argv, out.c_str());
    // The time is the one measured for the child process, which is why these benchmarks are
    // registered with UseManualTime.
    state.SetIterationTime(ran.seconds);
    peak = std::max(peak, ran.peakKiB);
    if (ran.rc != 0) {
      state.SkipWithError(("exit status " + std::to_string(ran.rc)).c_str());
      return;
    }
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  if (ours) {
    std::ifstream in(out);
    // Stays 0 if the output cannot be read, which then fails the check below.
    size_t n = 0;
    in >> n;
    state.counters["entries"] = static_cast<double>(n);
    if (n != kMillion) state.SkipWithError("wrong number of entries");
  }
}

}  // namespace

static void BM_ParseNcdu_1M(benchmark::State& s) { ReadAndParse(s, Ncdu1M(), ListingFormat::Ncdu, kMillion); }
static void BM_ParseRclone_100k(benchmark::State& s) {
  ReadAndParse(s, Fixture("rclone-100k.json", RcloneListing, 100000), ListingFormat::Rclone, 101000);
}
static void BM_ParseSha256_100k(benchmark::State& s) {
  // The list names only files; the expected count also includes the 1000 folders that appear in
  // their paths.
  ReadAndParse(s, Fixture("sha256-100k.txt", Sha256List, 100000), ListingFormat::Hashes, 101000);
}
static void BM_Peers_Ncdu1M_Kivol(benchmark::State& s) { PeerRun(s, {gSelf, "--parse", "ncdu", Ncdu1M()}, true); }
static void BM_Peers_Ncdu1M_NcduLoadExport(benchmark::State& s) {
  PeerRun(s, {"ncdu", "-f", Ncdu1M(), "-o", "/dev/null"}, false);
}

BENCHMARK(BM_ParseNcdu_1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseRclone_100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseSha256_100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Peers_Ncdu1M_Kivol)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_Peers_Ncdu1M_NcduLoadExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv) {
  // Handled before the benchmark library starts, so the child that PeerRun launches from this same
  // program parses one file and exits.
  if (argc == 4 && std::strcmp(argv[1], "--parse") == 0) return ParseOnce(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--make-ncdu") == 0) {
    std::ofstream o(argv[3], std::ios::binary | std::ios::trunc);
    o << NcduExport(std::strtoull(argv[2], nullptr, 10));
    return o ? 0 : 1;
  }
  char self[4096];
  // readlink adds no terminating zero, so the string is assigned by length. It must be set before
  // the benchmarks run, as the peer benchmark starts gSelf.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) gSelf.assign(self, static_cast<size_t>(n));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
