#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

#include "archive/helper.h"
#include "catalog/tree.h"
#include "media/medium.h"

struct DiskReadState {
  std::string LastVolumeRead = "<none>";
  // Called before the walk reads each directory: where a test holds the
  // walk to look at the screen between directories. Empty in a real run.
  std::function<void()> beforeDirectory;
  std::string SearchPattern = "*.*";
  bool PathMode = false;
  std::string VolumePath;      // up to 12 characters
  // The walk lost its place in the directory tree (".." could not be
  // left): it stops, and the volume is not taken into the catalog.
  bool WalkBroken = false;
  // Entries the walk has made: Mem Free is shown every 256 of them.
  uint32_t EntriesRead = 0;
  // The user answered Y to the stop question: the walk ends, and the
  // volume is not taken into the catalog.
  bool ReadStopped = false;
  std::chrono::steady_clock::time_point stopLooked{};  // keys last looked at for Esc
  // The clock those glances go by (a test's own, to drive them).
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  uint32_t stopTicks = 0;                              // entries since the clock was read
  // Real names become comments where they differ from the 8.3 names
  // (long-names = comment, --long-names).
  bool LongNames = false;
  bool longNamesFromCommandLine = false;  // --long-names beats the configuration file
  // The entries of the volume being read whose comment is their real name.
  std::unordered_set<uint32_t> RealNameComments;
  // Where libarchive lists archives, kept from one archive to the next.
  ArchiveHelper archiveHelper;
  // The bytes a compressed archive of a size may expand to (a test's own
  // bound keeps its fixtures small).
  int64_t (*expansionBound)(int64_t fileSize) = ExpansionBound;
  // The catalog keeps facts (catalog/facts.h): reading fills them in.
  bool KeepFacts = false;
  // Facts are filled in whatever the catalog keeps (a volume read to be
  // compared with the catalog, never to join it).
  bool FactsAlways = false;
  // The real path, below the volume, of the directory the walk is in.
  std::string RealPath;
  // Of the volume read last: what identifies its medium, and the label the
  // drive gave (code page 437, blanks dropped; a path mode reading is named
  // by its path, but may be named by this).
  MediumIdentity Identity;
  std::string FoundLabel;
  // The Update screen, on the modern screen, asks whether the medium just
  // read is a volume the catalog knows: what the medium's identity finds of
  // it (read is the volume read, not yet in the catalog), the catalog's
  // volume and when it was read; none when the catalog does not know the
  // medium. Empty: nothing is asked.
  struct KnownVolume {
    CatEntryPtr volume;
    int64_t readAt = INT64_MIN;  // seconds since 1970 UTC, INT64_MIN when not known
  };
  std::function<KnownVolume(CatEntryPtr read)> recogniseMedium;
};
