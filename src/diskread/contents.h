// The content of the files of a volume just read, read whole from the
// drive it was read from (media/content.h): for their hashes, kept with
// the entries' facts, and to learn which files can still be read.
#pragma once
#include <functional>
#include <vector>

#include "catalog/tree.h"
#include "digest/digest.h"
#include "media/content.h"

struct Kivol;

// The files of a volume read with its facts, each with its real path
// below the volume: the files of its directories (an archive among them),
// not the members inside archives.
struct VolumeFiles {
  std::vector<CatEntryPtr> entries;
  std::vector<ContentJob> jobs;  // one an entry, in real path order
  uint64_t bytes = 0;            // their sizes added
};
VolumeFiles FilesToRead(CatEntryPtr volume);

// Reads the files from the current directory of the current drive (where
// the volume was read from), with the readers the drive allows up to
// DosState::jobs (0: the cores). false when it was stopped or the drive
// cannot be reached (the jobs not done say which).
bool ReadVolumeFiles(Kivol& k, VolumeFiles& files, const std::vector<HashAlgorithm>& algorithms,
                     ContentProgress& progress, std::function<bool()> onTick);
// The digests read go into the entries' facts as their hashes.
void KeepHashes(const VolumeFiles& files, const std::vector<HashAlgorithm>& algorithms);
