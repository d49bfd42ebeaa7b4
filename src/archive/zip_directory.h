// A ZIP's member list from its central directory alone, read in large
// blocks: what unzip's listing reads, and no local header but the first.
#pragma once
#include <cstddef>
#include <vector>

#include "archive/member_list.h"

struct ByteFile;

enum class ZipDirectory {
  Whole,     // every member listed, nothing encrypted
  Marked,    // listed whole as far as it goes, but encrypted or past the member bound
  NotWhole,  // no end record, or what only libarchive reads (a Unicode name field): libarchive lists it
  Damaged,   // a directory that contradicts its end records: libarchive lists it, and it is marked
};

// Appends the members in the order of their local headers, as libarchive's
// seeking reader gives them: names, sizes, times and kinds as it takes them.
ZipDirectory ReadZipDirectory(ByteFile& file, size_t maxMembers, ListWatch& watch,
                              std::vector<ArchiveMember>& out);
