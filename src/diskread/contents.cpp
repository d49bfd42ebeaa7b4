/*
 * Picks the files of a freshly read volume, has their content read from the current drive, and
 * stores the digests in the entries' facts. FilesToRead builds entries and jobs in step, so index
 * i means the same file in both; neither may be reordered alone before KeepHashes has run.
 * KeepHashes also needs the algorithm list the read was given, since digests are matched to it by
 * position.
 */
#include "diskread/contents.h"

#include <algorithm>
#include <numeric>

#include "catalog/facts.h"
#include "cp437/cp437.h"
#include "dos/dos.h"
#include "run/kivol.h"

VolumeFiles FilesToRead(CatEntryPtr volume) {
  struct Item {
    CatEntryPtr e;
    std::string path;
  };
  std::vector<Item> items;
  for (CatEntryPtr node = volume->FirstChild; node; node = node->Next) {
    const EntryFacts* nf = FactsInMemory(node);
    if (!nf || nf->kind != EntryKind::Directory) continue;  // an archive's members are no files of the medium
    for (CatEntryPtr e = node->FirstChild; e; e = e->Next) {
      if (e->Attr & (kAttrDirectory | kAttrVolume) || IsMarkedDeleted(*e)) continue;
      const EntryFacts* f = FactsInMemory(e);
      // A node named "docs" gives "docs/a.txt"; an empty node name gives plain "a.txt", without a
      // leading slash.
      std::string path = nf->name;
      if (!path.empty()) path += '/';
      if (f && !f->name.empty()) path += f->name;
      else AppendCp437AsUtf8(path, e->Name.sv());
      items.push_back({e, std::move(path)});
    }
  }
  // Files of one directory one after the other: a reader finds their
  // directory once.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.path < b.path; });
  VolumeFiles v;
  v.entries.reserve(items.size());
  v.jobs.reserve(items.size());
  for (Item& i : items) {
    ContentJob j;
    j.path = std::move(i.path);
    j.size = static_cast<int64_t>(i.e->Size);
    // A negative size adds nothing, where the bare cast to unsigned would make the total huge.
    v.bytes += static_cast<uint64_t>(std::max<int64_t>(j.size, 0));
    v.entries.push_back(i.e);
    v.jobs.push_back(std::move(j));
  }
  return v;
}

bool ReadVolumeFiles(Kivol& k, VolumeFiles& files, const std::vector<HashAlgorithm>& algorithms,
                     ContentProgress& progress, std::function<bool()> onTick) {
  std::shared_ptr<Medium> medium;
  DirRef at;
  if (CurrentMedium(k.dos, medium, at) != DosErr::Ok) return false;
  ContentRead how;
  how.readers = k.dos.jobs > 0 ? k.dos.jobs : DefaultContentReaders();
  how.readersGiven = k.dos.jobs > 0;
  how.algorithms = algorithms;
  how.progress = &progress;
  how.onTick = std::move(onTick);
  return ReadContents(*medium, at, files.jobs, how);
}

void KeepHashes(const VolumeFiles& files, const std::vector<HashAlgorithm>& algorithms) {
  for (size_t i = 0; i < files.jobs.size(); ++i) {
    const ContentJob& j = files.jobs[i];
    // An unfinished job, or one with a different number of digests, leaves the hashes its entry
    // already has untouched.
    if (!j.done || j.digests.size() != algorithms.size()) continue;
    EntryFacts& f = FactsFor(files.entries[i]);
    for (size_t a = 0; a < algorithms.size(); ++a) {
      const std::string name(AlgorithmName(algorithms[a]));
      // Dropping the old hash of this name first keeps one per algorithm after a second read;
      // those of other algorithms stay.
      std::erase_if(f.hashes, [&](const ContentHash& h) { return h.algorithm == name; });
      f.hashes.push_back({name, j.digests[a]});
    }
  }
}
