// The member lists of ARC archives, read from the member headers alone.
#pragma once
#include <cstdint>
#include <string_view>

#include "catalog/tree.h"

struct Kivol;
struct ByteFile;

inline constexpr char kCorruptedArchive[] = "*** CORRUPTED ARCHIVE ***";

// One pass over an archive's chain of headers.
struct ArcReader {
  ByteFile& file;
  int64_t size = 0;
  bool error = false;
  uint8_t header[29] = {};
};

// Fills r.header from the header at pos, or raises r.error.
void ReadMemberHeader(ArcReader& r, int64_t pos);
// Lists the members of an open archive under dirNode; false when the chain
// of headers is broken.
bool ListArchive(Kivol& k, ByteFile& file, CatEntryPtr dirNode);
// Adds the archive's directory node to the volume and lists its members;
// marks the archive's own entry when it is corrupted.
void ReadArchive(Kivol& k, CatEntryPtr volume, std::string_view path, CatEntryPtr archive);
