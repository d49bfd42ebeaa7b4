// Copies of files across the volumes of a catalog: a file is known by its
// real name (case-blind as duplicates is: any letter where the catalog keeps
// real names, ASCII letters of 8.3 names) and size, or by the hash of its
// content where it has one; its copies are the volumes that hold a file of
// the same key. By hash, a file that has none is known by its name and
// size, and so is its copy among the files that have one.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/facts.h"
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
// The same of a file of real name realName (UTF-8; "" where the catalog
// keeps none), 8.3 name shortName (code page 437), exact size and hashes.
std::string CopyKeyOf(std::string_view realName, std::string_view shortName, int64_t size,
                      const std::vector<ContentHash>& hashes, CopyKey by);
// For each file, the number of volumes that hold a copy of it.
std::vector<uint32_t> CountCopies(const CatalogState& cat, const std::vector<CopyFile>& files, CopyKey by);

// The volumes that hold each key, as the files are added (a volume's files
// best together: a key keeps each volume once in a row): a file of a hash
// is a copy of the files of that hash and of the files of its name and size
// that have no hash; a file without one of every file of its name and size.
struct CopyCounter {
  // nameKey: CopyKeyOf by name and size; hashKey: by hash, "" for none.
  void Add(int64_t volume, const std::string& nameKey, const std::string& hashKey);
  uint32_t Count(const std::string& nameKey, const std::string& hashKey) const;

 private:
  std::unordered_map<std::string, std::vector<int64_t>> byName_, byNameWithoutHash_, byHash_;
};
