// The modern screen on large catalogs: opening the View on 10,000,000
// entries, a key typed into the / filter of a 1,000,000-entry level, and the
// redraw after a resize, each measured from the key (or the size change) to
// the picture composed for the terminal; the resize also through the real
// terminal backend into a pseudo-terminal. Each on a text catalog made in
// memory and on a database catalog read from its file (the Read box's work
// timed on its own), which the View asks for real names, times and paths.
// The database catalogs (catalog_gen.h: a thousand volumes of photo and
// document trees) are written once under $KIVOL_BENCH_DIR/modern (default
// /var/tmp/kivol-bench/modern) and kept.
#include <benchmark/benchmark.h>

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browse/sort.h"
#include "browse/view.h"
#include "catalog/facts.h"
#include "catalog/store.h"
#include "catalog_tree.h"
#include "report/reporter.h"
#include "run/kivol.h"
#include "term/layers.h"
#include "term/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Names as photo and document trees have them: 8.3 names with the real
// names as the long-name setting keeps them in a text catalog.
struct Catalog {
  Kivol k;
  explicit Catalog(int entries, bool realNames) {
    k.heap.budget = int64_t{1} << 40;
    ResetCatalog(k.cat, k.heap, "BENCH.CAT");
    const int perDir = 1000, perVolume = 100000;
    uint64_t seed = 2027;
    auto next = [&] {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<uint32_t>(seed >> 33);
    };
    // Code page 437, as a text catalog keeps them: Straße, Übersicht.
    static const char* const kWords[] = {"Rechnung", "Urlaub", "Familie", "Kopie", "Stra\xE1" "e", "\x9A" "bersicht",
                                         "Projekt", "Bericht", "Geburtstag", "Garten", "Auto", "Steuer"};
    CatEntryPtr volume, dir;
    CatEntryPtr* dirLink = nullptr;
    CatEntryPtr* fileLink = nullptr;
    for (int i = 0; i < entries; ++i) {
      if (i % perVolume == 0) {
        char name[16];
        std::snprintf(name, sizeof name, "DISK%04d:", i / perVolume);
        volume = NewEntry(k.heap);
        volume->Name.assign(name);
        volume->Attr = kAttrVolume | kAttrDirectory;
        InsertSorted(volume, k.cat.Root);
        dirLink = &volume->FirstChild;
      }
      if (i % perDir == 0) {
        char path[40];
        std::snprintf(path, sizeof path, "%s\\DIR%05d", volume->Name.s, i / perDir);
        path[std::string_view(path).find(':') + 1] = '\\';
        dir = NewEntry(k.heap);
        SetComment(k.heap, *dir, path);
        dir->Parent = volume;
        *dirLink = dir;
        dirLink = &dir->Next;
        fileLink = &dir->FirstChild;
      }
      const uint32_t r = next();
      char shortName[16], real[80];
      std::snprintf(shortName, sizeof shortName, "IMG_%04u.JPG", i % 10000);
      const char* word = kWords[r % 12];
      std::snprintf(real, sizeof real, "%s %s %u.jpg", word, kWords[(r >> 4) % 12], r % 100000);
      // The 8.3 name a host name gets: six characters of it in capitals,
      // "_" for one beyond ASCII, then ~1.
      std::string made;
      for (const char* p = word; *p && made.size() < 6; ++p)
        made.push_back(static_cast<unsigned char>(*p) >= 0x80 ? '_' : static_cast<char>(std::toupper(*p)));
      made += "~1.JPG";
      CatEntryPtr e = NewEntry(k.heap);
      const bool hasReal = realNames && i % 2;
      e->Name.assign(hasReal ? made : std::string(shortName));
      if (hasReal) SetComment(k.heap, *e, real);
      e->Size = r % 5000000;
      e->Date = static_cast<int16_t>(((30 + r % 15) << 9) | ((1 + r % 12) << 5) | (1 + r % 28));
      e->Attr = kAttrArchive;
      e->Parent = dir;
      *fileLink = e;  // in order, as a catalog file gives them
      fileLink = &e->Next;
    }
  }
};

// The database catalog of a thousand volumes of perVolume entries each:
// its file, written the first time it is asked for; empty when it cannot be.
std::string DbCatalogFile(int perVolume) {
  const char* base = std::getenv("KIVOL_BENCH_DIR");
  const std::string dir = std::string(base && *base ? base : "/var/tmp/kivol-bench") + "/modern";
  const std::string path = dir + "/DB" + std::to_string(perVolume) + ".KDB";
  std::error_code ec;
  if (std::filesystem::exists(path + ".done", ec)) return path;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::remove(path, ec);
  {
    Kivol k;
    k.heap.budget = int64_t{1} << 40;
    ResetCatalog(k.cat, k.heap, path);
    const int volumes = 1000;
    const int64_t kopieEvery = int64_t{volumes} * perVolume / 100;
    for (int v = 0; v < volumes; ++v)
      InsertSorted(catgen::BuildVolume(k, catgen::MakeVolume(v, perVolume, kopieEvery), nullptr), k.cat.Root);
    if (!WriteCatalogFile(path, k.cat, *k.dos.files)) return {};
  }
  if (std::FILE* done = std::fopen((path + ".done").c_str(), "w")) std::fclose(done);
  return path;
}

// A database catalog read from its file as the Read box reads it: the tree
// in memory, the file kept open for the facts the View asks for.
struct DbCatalog {
  Kivol k;
  double readSeconds = -1;  // the read, from the file's opening to the tree made
  explicit DbCatalog(int perVolume) {
    k.heap.budget = int64_t{1} << 40;
    const std::string path = DbCatalogFile(perVolume);
    if (path.empty()) return;
    const auto start = Clock::now();
    ResetCatalog(k.cat, k.heap, path);
    std::unique_ptr<CatalogSource> src = OpenCatalogFile(path);
    if (!src) return;
    k.cat.ReadStamp = src->Stamp();
    SilentReporter quiet;
    src->Read(k.cat, k.heap, quiet);
    if (k.cat.CatalogIOError || k.cat.OutOfMemory || !k.cat.Backing) return;
    readSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  bool Ready(benchmark::State& state) const {
    if (readSeconds < 0) state.SkipWithError("the database catalog could not be written or read");
    return readSeconds >= 0;
  }
};

// A terminal of cols x rows that composes the picture at every render, as
// the real one does before it writes to the terminal, and notes the time of
// every key wait.
struct Timed : HeadlessConsole {
  CellGrid frame;
  std::vector<Clock::time_point> waits;
  // Sizes the terminal takes, one at each key wait, before any key comes.
  std::deque<std::pair<int, int>> resizes;
  void Present(const Screen& s) override { ComposeFrame(s, frame); }
  void Poll(std::deque<uint8_t>& q, bool wait) override {
    if (!wait) return;
    waits.push_back(Clock::now());
    if (!resizes.empty()) {
      cols = resizes.front().first;
      rows = resizes.front().second;
      resizes.pop_front();
      return;  // no key: the screen follows the size and waits again
    }
    HeadlessConsole::Poll(q, wait);
  }
};

void Modern(Kivol& k, Timed& t, int cols, int rows) {
  t.cols = cols;
  t.rows = rows;
  k.term.con = &t;
  UseModernScreen(k.term);
}

// V to the first picture and ESC back: the all-files list built, its first
// page drawn in the terminal's size and composed.
void OpenView(benchmark::State& state, Kivol& k, int entries) {
  Timed t;
  Modern(k, t, 200, 60);
  for (auto _ : state) {
    t.script.push_back(Key::Esc);
    t.waits.clear();
    const auto start = Clock::now();
    ViewCatalog(k);
    state.SetIterationTime(std::chrono::duration<double>(t.waits.front() - start).count());
  }
  state.counters["entries"] = entries;
}

void BM_OpenViewOn10M(benchmark::State& state) {
  static Catalog c(10'000'000, false);
  OpenView(state, c.k, 10'000'000);
}
BENCHMARK(BM_OpenViewOn10M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The database catalog of 10,000,000 entries read from its file, as the
// Read box's ENTER reads it: the file opened, every folder's row read into
// the tree, the file kept open.
void BM_ReadDbCatalog10M(benchmark::State& state) {
  DbCatalogFile(10'000);  // made before the clock runs
  for (auto _ : state) {
    auto c = std::make_unique<DbCatalog>(10'000);
    if (!c->Ready(state)) return;
    state.SetIterationTime(c->readSeconds);
    state.PauseTiming();
    c.reset();  // its memory given back outside the time
    state.ResumeTiming();
  }
  state.counters["entries"] = 10'000'000;
}
BENCHMARK(BM_ReadDbCatalog10M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// V on that catalog once read: the first page's real names, times and paths
// asked of the file.
void BM_OpenViewOnDb10M(benchmark::State& state) {
  static DbCatalog c(10'000);
  if (!c.Ready(state)) return;
  OpenView(state, c.k, 10'000'000);
  state.counters["read_ms"] = c.readSeconds * 1e3;
}
BENCHMARK(BM_OpenViewOnDb10M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The View opened, "/rec", Backspace and out: the seconds key `which` took.
double FilterKeyOnce(Kivol& k, Timed& t, int which) {
  t.waits.clear();
  for (uint8_t key : std::initializer_list<uint8_t>{'/', 'r', 'e', 'c', Key::Backspace, Key::Esc, Key::Esc})
    t.script.push_back(key);
  ViewCatalog(k);
  // Wait i comes before key i of the script: key i took waits[i+1]-waits[i].
  return std::chrono::duration<double>(t.waits[which + 1] - t.waits[which]).count();
}

// Keys typed into the filter of the first level of 1,000,000 entries: from
// the key to the next key wait, the filter applied, the page drawn and
// composed. Arg 0: "/" (the names gathered for it); 1: the first letter (a
// search of every name); 2 and 3: letters more (the entries the text before
// let through); 4: Backspace (every name again).
void FilterKey(benchmark::State& state, Kivol& k) {
  Timed t;
  Modern(k, t, 200, 60);
  const int which = static_cast<int>(state.range(0));
  static const char* const kWhat[] = {"/ (names gathered)", "first letter", "second letter", "third letter",
                                      "Backspace"};
  state.SetLabel(kWhat[which]);
  for (auto _ : state) state.SetIterationTime(FilterKeyOnce(k, t, which));
}

// Half of the entries with real names (a text catalog's long-name comments).
void BM_FilterKeyOn1M(benchmark::State& state) {
  static Catalog c(1'000'000, true);
  FilterKey(state, c.k);
}
BENCHMARK(BM_FilterKeyOn1M)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Every entry's real name asked of the database's file for "/".
void BM_FilterKeyOnDb1M(benchmark::State& state) {
  static DbCatalog c(1'000);
  if (!c.Ready(state)) return;
  FilterKey(state, c.k);
}
BENCHMARK(BM_FilterKeyOnDb1M)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The first "/" of a run: each time on the database catalog just read, no
// facts in memory (the Read box's ENTER, V, then "/").
void BM_FirstFilterKeyOnDb1M(benchmark::State& state) {
  for (auto _ : state) {
    auto c = std::make_unique<DbCatalog>(1'000);
    if (!c->Ready(state)) return;
    Timed t;
    Modern(c->k, t, 200, 60);
    state.SetIterationTime(FilterKeyOnce(c->k, t, 0));
    c.reset();
  }
}
BENCHMARK(BM_FirstFilterKeyOnDb1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The part of the first "/" on a database catalog that is the file's: every
// entry's facts asked for, a directory node's at a time, nothing folded.
void BM_FactsOfDb1M(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<DbCatalog>(1'000);
    if (!c->Ready(state)) return;
    EntryList all = BuildAllFilesList(c->k.cat, c->k.heap);
    state.ResumeTiming();
    size_t bytes = 0;
    for (CatEntryPtr e : all.entries)
      if (const EntryFacts* f = FactsOf(c->k.cat, e)) bytes += f->name.size();
    benchmark::DoNotOptimize(bytes);
    state.PauseTiming();
    FreeEntryList(c->k.heap, all);
    c.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FactsOfDb1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// Sort by name on the modern screen orders the real names (auto-Sort does
// it at every View): the 1,000,000-entry all-files list.
void BM_SortRealNamesOn1M(benchmark::State& state) {
  static Catalog c(1'000'000, true);
  Timed t;
  Modern(c.k, t, 200, 60);
  for (auto _ : state) {
    EntryList all = BuildAllFilesList(c.k.cat, c.k.heap);
    const auto start = Clock::now();
    SortList(c.k, all, 'F', 'A');
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    FreeEntryList(c.k.heap, all);
  }
}
BENCHMARK(BM_SortRealNamesOn1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A resize while a 1,000,000-entry level shows (its info box too): the
// cells beneath made anew, the level drawn at the new size and the picture
// composed, from the size change to the next key wait.
void RedrawAfterResize(benchmark::State& state, Kivol& k) {
  Timed t;
  Modern(k, t, 200, 60);
  bool big = false;
  for (auto _ : state) {
    t.waits.clear();
    t.resizes.push_back(big ? std::make_pair(200, 60) : std::make_pair(160, 50));
    big = !big;
    t.script.push_back(Key::Esc);
    k.view.InfoShown = true;
    ViewCatalog(k);
    // The size changes at the first key wait; the second comes when the
    // level is drawn at the new size.
    state.SetIterationTime(std::chrono::duration<double>(t.waits[1] - t.waits[0]).count());
  }
}

void BM_RedrawAfterResize(benchmark::State& state) {
  static Catalog c(1'000'000, true);
  RedrawAfterResize(state, c.k);
}
BENCHMARK(BM_RedrawAfterResize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RedrawAfterResizeDb(benchmark::State& state) {
  static DbCatalog c(1'000);
  if (!c.Ready(state)) return;
  RedrawAfterResize(state, c.k);
}
BENCHMARK(BM_RedrawAfterResizeDb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The real terminal backend, passed through, telling when the screen waits
// for a key.
struct Relay : ConsoleBackend {
  ConsoleBackend* real = nullptr;
  std::mutex m;
  std::condition_variable cv;
  uint64_t waits = 0;
  void Noted() {
    {
      std::lock_guard<std::mutex> l(m);
      ++waits;
    }
    cv.notify_all();
  }
  void Poll(std::deque<uint8_t>& q, bool wait) override {
    if (wait) Noted();
    real->Poll(q, wait);
  }
  void PollMarked(std::deque<uint8_t>& q, std::deque<bool>& pasted, bool wait) override {
    if (wait) Noted();
    real->PollMarked(q, pasted, wait);
  }
  void Present(const Screen& s) override { real->Present(s); }
  void Bell() override { real->Bell(); }
  void Modern(bool on) override { real->Modern(on); }
  void Size(int& c, int& r) const override { real->Size(c, r); }
  uint64_t WaitAfter(uint64_t n) {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return waits > n; });
    return waits;
  }
};

// The same resize rendered by the real terminal backend into a
// pseudo-terminal whose output a thread reads away, while the View of
// 1,000,000 entries waits for a key: from the size set on the
// pseudo-terminal and SIGWINCH to the next key wait, the level drawn at the
// new size and the whole picture written to the terminal.
void BM_RedrawAfterResizeToPty(benchmark::State& state) {
  static Catalog c(1'000'000, true);
  int master = -1, slave = -1;
  struct winsize ws {};
  ws.ws_col = 200;
  ws.ws_row = 60;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    char buf[65536];
    while (!stop && read(master, buf, sizeof buf) > 0) {
    }
  });
  std::fflush(stdout);
  const int savedIn = dup(STDIN_FILENO), savedOut = dup(STDOUT_FILENO);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  std::unique_ptr<ConsoleBackend> term = OpenTerminal();
  if (!term) {
    state.SkipWithError("no terminal backend on the pseudo-terminal");
  } else {
    Kivol& k = c.k;
    Relay relay;
    relay.real = term.get();
    k.term.con = &relay;
    UseModernScreen(k.term);
    std::thread screen([&] { ViewCatalog(k); });
    uint64_t seen = relay.WaitAfter(0);
    bool big = false;
    for (auto _ : state) {
      ws.ws_col = big ? 200 : 160;
      ws.ws_row = big ? 60 : 50;
      big = !big;
      ioctl(master, TIOCSWINSZ, &ws);
      const auto start = Clock::now();
      kill(getpid(), SIGWINCH);
      seen = relay.WaitAfter(seen);
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const char esc = 27;
    ssize_t w = write(master, &esc, 1);
    (void)w;
    screen.join();
    k.term.con = &k.term.headless;
  }
  term.reset();
  std::fflush(stdout);
  dup2(savedIn, STDIN_FILENO);
  dup2(savedOut, STDOUT_FILENO);
  close(savedIn);
  close(savedOut);
  close(slave);
  stop = true;
  close(master);
  drain.join();
}
BENCHMARK(BM_RedrawAfterResizeToPty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
