// Copies of files across the volumes of a catalog: a file is known by its
// real name (case-blind as duplicates is: any letter where the catalog keeps
// real names, ASCII letters of 8.3 names) and size, or by the hash of its
// content where it has one; its copies are the volumes that hold a file of
// the same key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/tree.h"

struct CopyFile {
  CatEntryPtr e;       // a file or an archive member
  CatEntryPtr volume;  // the volume it is on
};

enum class CopyKey { NameSize, Hash };

// What tells the file's copies: "n" name and size, or "h" its hash when
// by hash and it has one (XXH3-128 where it has that, else the first the
// catalog keeps).
std::string CopyKeyOf(const CatalogState& cat, CatEntryPtr e, CopyKey by);
// For each file, the number of volumes that hold a file of its key.
std::vector<uint32_t> CountCopies(const CatalogState& cat, const std::vector<CopyFile>& files, CopyKey by);
