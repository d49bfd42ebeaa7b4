// The checks room: what a catalog can tell of the media it lists beside
// what is on them now. An audit compares a volume as the catalog keeps it
// with the same medium read again (this header); copies finds the files
// that exist on too few volumes (copies.h). Nothing here reads a drive or
// writes: the commands read the medium and print what comes out. It uses
// the catalog model.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalog/facts.h"
#include "catalog/tree.h"

// One file or directory of a volume as an audit compares it.
struct AuditEntry {
  std::string path;  // below the volume, UTF-8: real names joined by "/", or 8.3 names by "\"
  bool dir = false;
  int64_t size = -1;
  int64_t mtime = kNoTime;  // seconds since 1970 UTC, where known
  int16_t date = 0;         // the DOS date word, where no time is known
  std::vector<ContentHash> hashes;
  // The medium's side with content read: a device error ended the read
  // (error says which).
  bool unreadable = false;
  std::string error;
  uint32_t entry = 0;  // the tree's entry it was made of
};

// The entries of a volume of cat: with real paths where the catalog keeps
// them (real), else by the 8.3 paths of the tree; archives' member lists
// (skipNodes: the directory nodes that hold them) left out, and erased
// entries. A volume just read has its directory paths still without its
// name in front (fresh).
std::vector<AuditEntry> AuditEntries(const CatalogState& cat, CatEntryPtr volume, bool real, bool fresh,
                                     const std::unordered_set<uint32_t>& skipNodes);

enum class AuditStatus : uint8_t { Missing, New, Changed, Moved, Unreadable };
const char* AuditStatusName(AuditStatus s);

struct AuditLine {
  AuditStatus status = AuditStatus::Missing;
  std::string path;
  std::string to;  // moved: the path it is under now
  // changed: what differs, the catalog's value first
  bool size = false, time = false, hash = false;
  int64_t oldSize = 0, newSize = 0;
  int64_t oldTime = kNoTime, newTime = kNoTime;  // or DOS date words when no time is known
  bool datesOnly = false;
  std::string algorithm, oldHash, newHash;  // digests as bytes
  std::string error;  // unreadable
};

struct AuditReport {
  std::vector<AuditLine> lines;  // in path order, moved after the rest
  uint64_t checked = 0;          // entries of the medium compared
  size_t Count(AuditStatus s) const;
};

// The differences between the catalog's side and the medium's, both in any
// order. A file missing from one path and new under another with the same
// size, time and (where both have one) hash is moved; where several could
// be, the one of the same name is taken first.
AuditReport CompareVolumes(std::vector<AuditEntry> catalog, std::vector<AuditEntry> medium);
