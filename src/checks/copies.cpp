#include "checks/copies.h"

#include <unordered_map>
#include <unordered_set>

#include "catalog/facts.h"
#include "cp437/cp437.h"

std::string CopyKeyOf(std::string_view realName, int64_t size, const std::vector<ContentHash>& hashes, CopyKey by) {
  if (by == CopyKey::Hash && !hashes.empty()) {
    // One algorithm for every file that has it: XXH3-128 before SHA-256.
    const ContentHash* h = &hashes.front();
    for (const ContentHash& c : hashes)
      if (c.algorithm == "xxh128") h = &c;
    return "h" + h->algorithm + ":" + h->digest;
  }
  std::string key = "n" + std::to_string(size) + "/";
  key += realName;
  for (size_t i = 1; i < key.size(); ++i)
    if (key[i] >= 'a' && key[i] <= 'z') key[i] = char(key[i] - 32);
  return key;
}

std::string CopyKeyOf(const CatalogState& cat, CatEntryPtr e, CopyKey by) {
  static const std::vector<ContentHash> none;
  const EntryFacts* f = FactsOf(cat, e);
  std::string name;
  if (f && !f->name.empty()) name = f->name;
  else AppendCp437AsUtf8(name, e->Name.sv());
  return CopyKeyOf(name, ExactSize(cat, e), f ? f->hashes : none, by);
}

std::vector<uint32_t> CountCopies(const CatalogState& cat, const std::vector<CopyFile>& files, CopyKey by) {
  std::vector<std::string> keys;
  keys.reserve(files.size());
  std::unordered_map<std::string_view, std::unordered_set<uint32_t>> volumes;
  for (const CopyFile& f : files) keys.push_back(CopyKeyOf(cat, f.e, by));
  for (size_t i = 0; i < files.size(); ++i) volumes[keys[i]].insert(files[i].volume.Index());
  std::vector<uint32_t> counts;
  counts.reserve(files.size());
  for (const std::string& k : keys) counts.push_back(static_cast<uint32_t>(volumes[k].size()));
  return counts;
}
