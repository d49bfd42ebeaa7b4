// A volume read as the Update screen does it, for the benchmarks that time
// the program's own read beside a peer's listing.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "catalog/tree.h"
#include "../tests/support/reporter.h"
#include "diskread/volume.h"
#include "dos/dos.h"
#include "run/kivol.h"

// The entries of a volume's directory nodes (the volume's own node and the
// nodes under it, not counted themselves).
inline int64_t CountEntries(CatEntryPtr vol) {
  int64_t n = 0;
  for (CatEntryPtr d = vol->FirstChild; d; d = d->Next)
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next) ++n;
  return n;
}

// Reads drive D, mapped to source, into a new catalog once per iteration
// and reports the entries read; gives the volume's free-space figure.
// markedIsError: an entry with a comment (an archive marked corrupted)
// spoils the run.
inline double ReadDriveVolume(benchmark::State& state, const std::string& source, bool archiveRead = true,
                            bool markedIsError = false) {
  int64_t entries = 0;
  double freeBytes = 0;
  for (auto _ : state) {
    Kivol k;
    k.set.def.ArchiveRead = archiveRead;
    std::string err;
    if (!MapDrive(k.dos, 'D', {source}, err)) {
      state.SkipWithError(err.c_str());
      return 0;
    }
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    CatEntryPtr vol = NewEntry(k.heap);
    if (!ReadVolume(k, Quiet(), vol, "D")) {
      state.SkipWithError("volume not read");
      return 0;
    }
    entries = CountEntries(vol);
    freeBytes = vol->Size;
    if (markedIsError)
      for (CatEntryPtr d = vol->FirstChild; d; d = d->Next)
        for (CatEntryPtr e = d->FirstChild; e; e = e->Next)
          if (e->Comment) state.SkipWithError("an archive was marked corrupted");
    FreeSubtree(k.heap, vol);
  }
  state.counters["entries"] = static_cast<double>(entries);
  return freeBytes;
}
