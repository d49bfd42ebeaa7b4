// The catalogs of the database benchmark (db_figures.sh), and the steps it
// times that the command line has no command for:
//   db_catalogs gen DIR VOLUMES ENTRIES   DIR/CAT.CAT and DIR/CAT.KDB of the same
//                                         volumes (catalog_gen.h), DIR/names.txt
//                                         the real paths of their entries
//   db_catalogs load FILE                 the catalog read into the tree, as the
//                                         Read box reads it
//   db_catalogs update FILE VOLUMES ENTRIES V N
//                                         the catalog read, volume number V of a
//                                         catalog that gen made read again (its
//                                         variant N; "other": the one the
//                                         catalog does not hold), and W
//   db_catalogs floor FILE                the commit of a write of one row, the
//                                         least any W costs
// Each prints what it did and how long the timed step took.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "catalog/facts.h"
#include "catalog/sqlite_db.h"
#include "catalog/store.h"
#include "catalog_gen.h"
#include "catalog_tree.h"
#include "diskread/volume.h"
#include "dos/timezone.h"
#include "dos/heap.h"
#include "media/host_listing.h"
#include "run/kivol.h"
#include "report/reporter.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

long PeakKiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

int Fail(const char* what) {
  std::fprintf(stderr, "db_catalogs: %s\n", what);
  return 2;
}

bool Load(Kivol& k, const std::string& path) {
  ResetCatalog(k.cat, k.heap, path);
  std::unique_ptr<CatalogSource> src = OpenCatalogFile(path);
  if (!src) return false;
  k.cat.ReadStamp = src->Stamp();
  SilentReporter quiet;
  src->Read(k.cat, k.heap, quiet);
  return !k.cat.CatalogIOError && !k.cat.OutOfMemory;
}

size_t Count(const Kivol& k) {
  size_t n = 0;
  for (CatEntryPtr v = k.cat.Root->FirstChild; v; v = v->Next, ++n)
    for (CatEntryPtr d = v->FirstChild; d; d = d->Next, ++n)
      for (CatEntryPtr e = d->FirstChild; e; e = e->Next) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  SettleTimeZone();  // as the program does
  const std::string cmd = argc > 1 ? argv[1] : "";
  Kivol k;
  k.heap.budget = kMaxHeapBudget * 16;  // the budget stands in no benchmark's way
  if (cmd == "gen" && argc == 5) {
    const std::string dir = argv[2];
    const int volumes = std::atoi(argv[3]), per = std::atoi(argv[4]);
    ResetCatalog(k.cat, k.heap, dir + "/CAT.KDB");
    std::FILE* names = std::fopen((dir + "/names.txt").c_str(), "w");
    if (!names) return Fail("cannot write names.txt");
    // About a hundred kopie files in all.
    const int64_t kopieEvery = static_cast<int64_t>(volumes) * per / 100;
    for (int v = 0; v < volumes; ++v) InsertSorted(catgen::BuildVolume(k, catgen::MakeVolume(v, per, kopieEvery), names), k.cat.Root);
    std::fclose(names);
    const auto t0 = Clock::now();
    if (!WriteCatalogFile(dir + "/CAT.CAT", k.cat, *k.dos.files)) return Fail("cannot write CAT.CAT");
    const auto t1 = Clock::now();
    if (!WriteCatalogFile(dir + "/CAT.KDB", k.cat, *k.dos.files)) return Fail("cannot write CAT.KDB");
    const auto t2 = Clock::now();
    std::printf("%zu entries; text written in %.0f ms, database in %.0f ms\n", Count(k), Ms(t0, t1), Ms(t1, t2));
    return 0;
  }
  if (cmd == "load" && argc == 3) {
    const auto t0 = Clock::now();
    if (!Load(k, argv[2])) return Fail("cannot read the catalog");
    const auto t1 = Clock::now();
    std::printf("%zu entries read in %.1f ms, peak %ld KiB\n", Count(k), Ms(t0, t1), PeakKiB());
    return 0;
  }
  if (cmd == "update" && (argc == 7 || argc == 8)) {
    const int times = argc == 8 ? std::atoi(argv[7]) : 1;
    const std::string path = argv[2];
    const int volumes = std::atoi(argv[3]), per = std::atoi(argv[4]), v = std::atoi(argv[5]);
    int variant = std::atoi(argv[6]);
    if (!Load(k, path)) return Fail("cannot read the catalog");
    if (std::string(argv[6]) == "other") {
      // A database keeps when the volume was read, which tells the variant.
      const catgen::Volume first = catgen::MakeVolume(v, 10, 1);
      variant = 1;
      for (CatEntryPtr x = k.cat.Root->FirstChild; x; x = x->Next)
        if (x->Name.sv() == first.shortLabel)
          if (const VolumeFacts* f = VolumeFactsOf(x); f && f->readAt != first.readAt) variant = 0;
    }
    const int64_t kopieEvery = static_cast<int64_t>(volumes) * per / 100;
    // The volume read again replaces the one of its name, comments kept, as
    // Update's U does; then W. Given a number of times, the two variants in
    // turn, each written.
    k.rd.KeepFacts = true;
    for (int n = 0; n < times; ++n, variant = 1 - variant) {
      CatEntryPtr again = catgen::BuildVolume(k, catgen::MakeVolume(v, per, kopieEvery, variant), nullptr);
      UpdateVolume(k, again);
      InsertSorted(again, k.cat.Root);
      // As W does: the file held, asked whether another run wrote it, written.
      const auto t0 = Clock::now();
      const double c0 = CpuMs();
      {
        LockResult r;
        std::unique_ptr<CatalogHold> hold = HoldCatalogFile(path, false, std::chrono::seconds(10), r, k.cat.Backing);
        if (CatalogChangedSince(k.cat.ReadStamp, path, hold.get())) return Fail("the catalog changed on disk");
        if (!WriteCatalogFile(path, k.cat, *k.dos.files, hold.get())) return Fail("cannot write the catalog");
        k.cat.ReadStamp = hold ? hold->Stamp() : CatalogFileStamp(path);
      }
      const auto t1 = Clock::now();
      std::printf("volume %d written again in %.2f ms (%.2f ms of processor time)\n", v, Ms(t0, t1), CpuMs() - c0);
    }
    return 0;
  }
  if (cmd == "floor" && argc == 3) {
    SqlDb db;
    if (!db.Open(argv[2], true, false, 10000)) return Fail("cannot open the database");
    double best = 1e9, first = 0;
    for (int i = 0; i < 20; ++i) {
      const auto t0 = Clock::now();
      if (!db.Exec("BEGIN IMMEDIATE") || !db.Exec("UPDATE meta SET generation = generation + 1 WHERE id = 1") ||
          !db.Exec("COMMIT"))
        return Fail("cannot commit");
      const double ms = Ms(t0, Clock::now());
      if (i == 0) first = ms;
      best = std::min(best, ms);
    }
    // The first commit of a run also starts the write-ahead log afresh (made
    // and its header made durable), as the first W of a run does.
    std::printf("a commit of one changed row: %.2f ms (the least of 20); the first of the run: %.2f ms\n", best, first);
    return 0;
  }
  std::fprintf(stderr,
               "usage: db_catalogs gen DIR VOLUMES ENTRIES | load FILE | update FILE VOLUMES ENTRIES V VARIANT |"
               " floor FILE\n");
  return 2;
}
