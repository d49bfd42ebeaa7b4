// The checks room: what a catalog can tell of the media it lists beside
// what is on them now. An audit compares a volume as the catalog keeps it
// with the same medium read again (this header); copies finds the files
// that exist on too few volumes (copies.h). Nothing here reads a drive or
// writes: the commands read the medium and print what comes out. It uses
// the catalog model.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalog/facts.h"
#include "catalog/tree.h"

enum class AuditStatus : uint8_t { Missing, New, Changed, Moved, Unreadable };
const char* AuditStatusName(AuditStatus s);

struct AuditLine {
  AuditStatus status = AuditStatus::Missing;
  // Below the volume, UTF-8: real names joined by "/" where the catalog
  // keeps them, else 8.3 names, each after a "\".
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

// What reading a file of the medium whole found, by the entry of the
// medium's side: a device error (unreadable, with its text), or not read
// at all (the user stopped first: left out of the comparison).
struct AuditRead {
  bool unread = false;
  std::string error;
};

// The two sides of an audit: the catalog's volume and the medium's, read
// again into a volume of its own (its directories' paths prefixed with the
// catalog volume's name, as they would be in the catalog). real: by real
// names and paths (the catalog keeps facts), else by the 8.3 names of the
// tree. skip: directory nodes left out on either side (archives' member
// lists, which are no files of the medium).
struct AuditSides {
  CatEntryPtr catalog, medium;
  bool real = false;
  std::unordered_set<uint32_t> skip;
  std::unordered_map<uint32_t, AuditRead> reads;  // by the medium's entries
};

// The differences, directory node by directory node (only the entries
// that differ cost a path). A file missing from one path and new under
// another with the same size, time and (where both have one) hash is
// moved; where several could be, the one of the same name is taken first.
AuditReport AuditVolume(const CatalogState& cat, const AuditSides& sides);
// The algorithms of the hashes the catalog keeps for a volume's files.
std::vector<std::string> HashAlgorithmsOf(const CatalogState& cat, CatEntryPtr volume,
                                          const std::unordered_set<uint32_t>& skip);
