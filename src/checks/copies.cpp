#include "checks/copies.h"

#include <algorithm>
#include <utility>

#include "catalog/facts.h"
#include "catalog/name_match.h"
#include "cp437/cp437.h"

std::string CopyKeyOf(std::string_view realName, std::string_view shortName, int64_t size,
                      const std::vector<ContentHash>& hashes, CopyKey by) {
  if (by == CopyKey::Hash && !hashes.empty()) {
    // One algorithm for every file that has it: XXH3-128 before SHA-256.
    const ContentHash* h = &hashes.front();
    for (const ContentHash& c : hashes)
      if (c.algorithm == "xxh128") h = &c;
    return "h" + h->algorithm + ":" + h->digest;
  }
  std::string key = "n" + std::to_string(size) + "/";
  const size_t name = key.size();
  if (!realName.empty()) {
    // A real name as duplicates compares it: composed and case-folded, so
    // that a copy written by a Mac or an upper-casing tool is still one.
    for (char32_t c : CaseFoldedName(realName)) AppendUtf8(key, c);
    return key;
  }
  AppendCp437AsUtf8(key, shortName);
  for (size_t i = name; i < key.size(); ++i)
    if (key[i] >= 'A' && key[i] <= 'Z') key[i] = char(key[i] + 32);
  return key;
}

std::string CopyKeyOf(const CatalogState& cat, CatEntryPtr e, CopyKey by) {
  static const std::vector<ContentHash> none;
  const EntryFacts* f = FactsOf(cat, e);
  return CopyKeyOf(f ? std::string_view(f->name) : std::string_view(), e->Name.sv(), ExactSize(cat, e),
                   f ? f->hashes : none, by);
}

namespace {

void Held(std::vector<int64_t>& volumes, int64_t volume) {
  if (volumes.empty() || volumes.back() != volume) volumes.push_back(volume);
}

const std::vector<int64_t>* VolumesOf(const std::unordered_map<std::string, std::vector<int64_t>>& m,
                                      const std::string& key) {
  const auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace

void CopyCounter::Add(int64_t volume, const std::string& nameKey, const std::string& hashKey) {
  Held(byName_[nameKey], volume);
  if (hashKey.empty()) Held(byNameWithoutHash_[nameKey], volume);
  else Held(byHash_[hashKey], volume);
}

uint32_t CopyCounter::Count(const std::string& nameKey, const std::string& hashKey) const {
  std::vector<int64_t> all;
  for (const std::vector<int64_t>* v :
       {hashKey.empty() ? VolumesOf(byName_, nameKey) : VolumesOf(byHash_, hashKey),
        hashKey.empty() ? nullptr : VolumesOf(byNameWithoutHash_, nameKey)})
    if (v) all.insert(all.end(), v->begin(), v->end());
  std::sort(all.begin(), all.end());
  return static_cast<uint32_t>(std::unique(all.begin(), all.end()) - all.begin());
}

std::vector<uint32_t> CountCopies(const CatalogState& cat, const std::vector<CopyFile>& files, CopyKey by) {
  std::vector<std::pair<std::string, std::string>> keys;
  keys.reserve(files.size());
  CopyCounter counter;
  for (const CopyFile& f : files) {
    keys.emplace_back(CopyKeyOf(cat, f.e, CopyKey::NameSize), "");
    if (by == CopyKey::Hash)
      if (std::string h = CopyKeyOf(cat, f.e, CopyKey::Hash); h[0] == 'h') keys.back().second = std::move(h);
    counter.Add(f.volume.Index(), keys.back().first, keys.back().second);
  }
  std::vector<uint32_t> counts;
  counts.reserve(files.size());
  for (const auto& [name, hash] : keys) counts.push_back(counter.Count(name, hash));
  return counts;
}
