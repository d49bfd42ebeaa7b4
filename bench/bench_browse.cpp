// Browsing a catalog of 1,000,000 files: 100 volumes of 100 directories of
// 100 files each, with names, sizes and dates drawn at random.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "browse/list_box.h"
#include "browse/search.h"
#include "browse/sort.h"
#include "term/terminal.h"
#include "run/kivol.h"

namespace {

constexpr int kVolumes = 100, kDirs = 100, kFiles = 100;

struct Catalog {
  Kivol k;
  EntryList all;  // the all-files list in catalog order
  Catalog() {
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    uint64_t seed = 12345;
    auto next = [&] {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<uint32_t>(seed >> 33);
    };
    static const char* const kExt[] = {".TXT", ".DOC", ".EXE", ".COM", ".ARC", ".BAS", ".C", ""};
    for (int v = 0; v < kVolumes; ++v) {
      char vol[16];
      std::snprintf(vol, sizeof vol, "DISK%03d:", v);
      CatEntryPtr volume = NewEntry(k.heap);
      volume->Name.assign(vol);
      volume->Attr = kAttrVolume | kAttrDirectory;
      volume->Size = next() % 1400000;
      InsertSorted(volume, k.cat.Root);
      CatEntryPtr* link = &volume->FirstChild;
      for (int d = 0; d < kDirs; ++d) {
        char path[40];
        if (d == 0) std::snprintf(path, sizeof path, "%s", vol);
        else std::snprintf(path, sizeof path, "%s\\DIR%02d\\SUB%02d", vol, d / 10, d % 10);
        CatEntryPtr dir = NewEntry(k.heap);
        dir->Attr = kAttrDirectory;
        SetComment(k.heap, *dir, path);
        dir->Parent = volume;
        *link = dir;
        link = &dir->Next;
        for (int f = 0; f < kFiles; ++f) {
          std::string name;
          for (int n = 1 + next() % 8; n > 0; --n) name.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[next() % 36]);
          name += kExt[next() % 8];
          CatEntryPtr e = NewEntry(k.heap);
          e->Name.assign(name);
          e->Attr = kAttrArchive;
          e->Size = next() % 2000000;
          e->Date = static_cast<int16_t>(((5 + next() % 15) << 9) | ((1 + next() % 12) << 5) | (1 + next() % 28));
          InsertSorted(e, dir);
        }
      }
    }
    all = BuildAllFilesList(k.cat, k.heap);
  }
};

Catalog& TheCatalog() {
  static std::unique_ptr<Catalog> c(new Catalog);
  return *c;
}

void BM_BuildAllFilesList(benchmark::State& state) {
  Catalog& c = TheCatalog();
  for (auto _ : state) {
    EntryList l = BuildAllFilesList(c.k.cat, c.k.heap);
    benchmark::DoNotOptimize(l.entries.data());
    FreeEntryList(c.k.heap, l);
  }
  state.counters["entries"] = c.all.Count();
}
BENCHMARK(BM_BuildAllFilesList)->Unit(benchmark::kMillisecond);

// The auto-Sort at the start of a View: Filename, ascending, on the list as built.
void BM_AutoSortFilename(benchmark::State& state) {
  Catalog& c = TheCatalog();
  for (auto _ : state) {
    state.PauseTiming();
    EntryList l = c.all;
    state.ResumeTiming();
    SortList(c.k, l, 'F', 'A');
    benchmark::DoNotOptimize(l.entries.data());
  }
}
BENCHMARK(BM_AutoSortFilename)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_SortOtherFields(benchmark::State& state) {
  Catalog& c = TheCatalog();
  const char field = "EPDS"[state.range(0)];
  state.SetLabel(std::string("field ") + field);
  for (auto _ : state) {
    state.PauseTiming();
    EntryList l = c.all;
    state.ResumeTiming();
    SortList(c.k, l, field, 'A');
    benchmark::DoNotOptimize(l.entries.data());
  }
}
BENCHMARK(BM_SortOtherFields)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

// A Find whose mask matches no name: the scan runs to the end of the list,
// then the " not found." message takes its ESC.
void BM_FindToEnd(benchmark::State& state) {
  Catalog& c = TheCatalog();
  const char* mask = state.range(0) == 0 ? "*.XYZ" : "NOSUCH";
  state.SetLabel(mask);
  for (auto _ : state) {
    c.k.view.SearchText = mask;
    c.k.Script(Keys().esc());
    int p = SearchList(c.k, c.all, 0, 'F');
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_FindToEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One keystroke in the View's list box as the level reads it: the movement
// key typed, SelectEntry moving and highlighting (and the page drawn when the
// cursor leaves it), then ESC returning. The render is the cell screen's.
void Keystroke(Catalog& c, int& p, uint8_t scan) {
  c.k.term.kbd.queue.push_back(0);
  c.k.term.kbd.queue.push_back(scan);
  c.k.Script(Keys().esc());
  benchmark::DoNotOptimize(SelectEntry(c.k, c.all, 1, 1, InitialMove::None, p));
}

void BM_CursorMoveInPage(benchmark::State& state) {
  Catalog& c = TheCatalog();
  c.k.view.InfoShown = state.range(0) != 0;
  state.SetLabel(c.k.view.InfoShown ? "info box shown" : "no info box");
  int p = -500006;  // mid-page, whole page drawn first
  bool down = true;
  for (auto _ : state) {
    Keystroke(c, p, down ? Key::Down : Key::Up);
    down = !down;
  }
  c.k.view.InfoShown = false;
}
BENCHMARK(BM_CursorMoveInPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PageDown(benchmark::State& state) {
  Catalog& c = TheCatalog();
  int p = -1;
  for (auto _ : state) {
    if (p > c.all.Count() - 12) p = -1;
    Keystroke(c, p, Key::PgDn);
  }
}
BENCHMARK(BM_PageDown)->Unit(benchmark::kMicrosecond);

// The same keystrokes with the changed screen then rendered by the real
// terminal backend into a pseudo-terminal of 80 x 25, whose output a thread
// reads away. Standard input and output are the pseudo-terminal only while
// the benchmark runs.
struct PtyTerminal {
  int savedIn = -1, savedOut = -1, master = -1, slave = -1;
  std::atomic<bool> stop{false};
  std::thread drain;
  std::unique_ptr<ConsoleBackend> term;
  bool Open() {
    struct winsize ws {};
    ws.ws_row = kScreenRows;
    ws.ws_col = kScreenCols;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
    drain = std::thread([this] {
      char buf[65536];
      while (!stop && read(master, buf, sizeof buf) > 0) {
      }
    });
    std::fflush(stdout);
    savedIn = dup(STDIN_FILENO);
    savedOut = dup(STDOUT_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    term = OpenTerminal();
    return term != nullptr;
  }
  ~PtyTerminal() {
    term.reset();
    std::fflush(stdout);
    if (savedIn >= 0) dup2(savedIn, STDIN_FILENO), close(savedIn);
    if (savedOut >= 0) dup2(savedOut, STDOUT_FILENO), close(savedOut);
    if (slave >= 0) close(slave);
    stop = true;
    if (master >= 0) close(master);  // ends the reader's read
    if (drain.joinable()) drain.join();
  }
};

void BM_KeystrokeRenderedToPty(benchmark::State& state) {
  Catalog& c = TheCatalog();
  const bool pageDown = state.range(0) != 0;
  state.SetLabel(pageDown ? "PgDn" : "move in page");
  PtyTerminal pty;
  if (!pty.Open()) {
    state.SkipWithError("no terminal backend on the pseudo-terminal");
    return;
  }
  int p = -500006;
  Keystroke(c, p, Key::Down);
  pty.term->Present(c.k.term.scr);
  bool down = true;
  for (auto _ : state) {
    if (pageDown) {
      if (p > c.all.Count() - 12) p = -1;
      Keystroke(c, p, Key::PgDn);
    } else {
      Keystroke(c, p, down ? Key::Down : Key::Up);
      down = !down;
    }
    pty.term->Present(c.k.term.scr);
  }
}
BENCHMARK(BM_KeystrokeRenderedToPty)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
