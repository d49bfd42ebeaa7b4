// The member lists of ARC archives catalogued under the archive's directory node.
#pragma once
#include <cstdint>
#include <string_view>

#include "catalog/tree.h"

struct Kivol;
struct ByteFile;
struct Reporter;

inline constexpr char kCorruptedArchive[] = "*** CORRUPTED ARCHIVE ***";

// Lists the members of an open archive under dirNode; false when the chain
// of headers is broken.
bool ListArchive(Kivol& k, Reporter& rep, ByteFile& file, CatEntryPtr dirNode);
// Records (when the catalog keeps facts) that archive is an archive whose
// members its directory node lists, at the walk's real path.
void NoteArchive(Kivol& k, CatEntryPtr archive, CatEntryPtr node);
// Adds the archive's directory node to the volume and lists its members;
// marks the archive's own entry when it is corrupted.
void ReadArchive(Kivol& k, Reporter& rep, CatEntryPtr volume, std::string_view path,
                 CatEntryPtr archive);
