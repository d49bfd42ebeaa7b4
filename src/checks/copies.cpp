#include "checks/copies.h"

#include <unordered_map>
#include <unordered_set>

#include "catalog/facts.h"
#include "catalog/name_match.h"
#include "cp437/cp437.h"

std::string CopyKeyOf(const CatalogState& cat, CatEntryPtr e, CopyKey by) {
  const EntryFacts* f = FactsOf(cat, e);
  if (by == CopyKey::Hash && f && !f->hashes.empty()) {
    // One algorithm for every file that has it: XXH3-128 before SHA-256.
    const ContentHash* h = &f->hashes.front();
    for (const ContentHash& c : f->hashes)
      if (c.algorithm == "xxh128") h = &c;
    return "h" + h->algorithm + ":" + h->digest;
  }
  std::string key = "n" + std::to_string(ExactSize(cat, e)) + "/";
  const size_t name = key.size();
  if (f && !f->name.empty()) {
    // A real name as duplicates compares it: composed and case-folded, so
    // that a copy written by a Mac or an upper-casing tool is still one.
    for (char32_t c : CaseFoldedName(f->name)) AppendUtf8(key, c);
    return key;
  }
  AppendCp437AsUtf8(key, e->Name.sv());
  for (size_t i = name; i < key.size(); ++i)
    if (key[i] >= 'A' && key[i] <= 'Z') key[i] = char(key[i] + 32);
  return key;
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
