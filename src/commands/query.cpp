// find, list, export and duplicates: the catalog read as the Read box reads
// it, then searched, listed or written out without changing it.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "browse/list_box.h"
#include "browse/search.h"
#include "browse/sort.h"
#include "catalog/store.h"
#include "commands/entries.h"
#include "commands/found.h"
#include "commands/run.h"
#include "dos/dos.h"
#include "dos/heap.h"
#include "print/dialog.h"
#include "print/printer.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/primitives.h"

namespace {

bool AnyMatches(const std::vector<SearchMask>& masks, std::string_view name) {
  for (const SearchMask& m : masks)
    if (m.Matches(name)) return true;
  return false;
}

// The list the screen gives Print from the View's first level: every file
// and subdirectory of every volume, sorted by name when auto-Sort is on.
bool AllFilesList(Session& s, EntryList& list) {
  Kivol& k = s.k;
  if (MemAvail(k.heap) <= 4 * static_cast<int64_t>(CountAllFiles(k.cat)) + 3) {
    TooLittleMemory(k);
    return false;
  }
  list = BuildAllFilesList(k.cat, k.heap);
  if (k.set.def.AutoSort) SortList(k, list, 'F', 'A');
  return true;
}

// An entry list of chosen entries, charged as every list is.
EntryList ListOf(Kivol& k, std::vector<CatEntryPtr> entries) {
  EntryList list;
  list.entries = std::move(entries);
  list.charged = 2 + 4 * static_cast<int64_t>(list.entries.size());
  HeapTake(k.heap, list.charged);
  return list;
}

int WriteListingTo(Session& s, const EntryList& list, bool utf8) {
  ListingOutput out;
  OpenListingStream(out, s.io.out, utf8);
  WriteListing(s.k, list, out);
  CloseListingOutput(s.k, out);
  if (out.stopped) {
    s.Say("cannot write the listing");
    return kExitTrouble;
  }
  return kExitFound;
}

int Finish(Session& s, Output& out, int code) {
  out.Flush();
  if (out.failed) {
    s.Say("cannot write the output");
    return kExitTrouble;
  }
  return code;
}

}  // namespace

int RunFind(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  std::string format, host;
  const bool database =
      UserFileHostPath(k.dos, k.cat.CatalogFileName, false, host) && CatalogKeepsFacts(host);
  FindQuery q;
  if (!ChoiceOf(s, cl, "--format", {"tsv", "csv", "json", "listing"}, format) || !FindQueryOf(s, cl, database, q))
    return kExitTrouble;
  if (cl.Given("--utf8") && format != "listing") {
    s.Say("--utf8 goes with --format listing");
    return kExitTrouble;
  }

  std::vector<Found> found;
  bool real = false;
  if (database && format != "listing") {
    // A database catalog answers from its file.
    real = true;
    if (!SearchDone(s, FindInDatabase(host, q, found))) return kExitTrouble;
  } else {
    if (!LoadCatalogOrSay(s)) return kExitTrouble;
    real = k.cat.Backing != nullptr;
    std::vector<std::pair<CatalogOrder, CatEntryPtr>> entries;
    FindInMemory(k, q, real, found, format == "listing" ? &entries : nullptr);
    if (format == "listing") {
      SortFound(found, q);
      if (found.empty()) return kExitNothing;
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<CatEntryPtr> listed;
      for (const Found& f : found)
        listed.push_back(std::lower_bound(entries.begin(), entries.end(), f.order,
                                          [](const auto& e, const CatalogOrder& o) { return e.first < o; })->second);
      EntryList list = ListOf(k, std::move(listed));
      const int code = WriteListingTo(s, list, cl.Given("--utf8"));
      FreeEntryList(k.heap, list);
      return code;
    }
  }
  SortFound(found, q);
  Output out(io.out);
  const RecordFormat rf = format == "csv" ? RecordFormat::Csv : RecordFormat::Json;
  if (format != "tsv") BeginRecords(out, rf, real);
  for (size_t n = 0; n < found.size(); ++n) {
    if (format == "tsv") PutTsv(out, ViewOf(found[n]), real);
    else PutRecord(out, rf, ViewOf(found[n]), real, n == 0);
  }
  if (format != "tsv") EndRecords(out, rf, !found.empty());
  return Finish(s, out, found.empty() ? kExitNothing : kExitFound);
}

int RunList(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  std::vector<std::string> volumes;
  if (!MasksOf(s, cl, "--volume", volumes)) return kExitTrouble;
  if (!LoadCatalogOrSay(s)) return kExitTrouble;
  EntryList list;
  if (!AllFilesList(s, list)) return kExitTrouble;
  if (!volumes.empty()) {
    const std::vector<SearchMask> masks(volumes.begin(), volumes.end());
    std::erase_if(list.entries, [&](CatEntryPtr e) {
      CatEntryPtr dir = e->Parent;
      return !(dir && dir->Parent && AnyMatches(masks, dir->Parent->Name.sv()));
    });
  }
  const int code = WriteListingTo(s, list, cl.Given("--utf8"));
  FreeEntryList(k.heap, list);
  return code;
}

int RunExport(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  std::string format;
  if (!ChoiceOf(s, cl, "--format", {"csv", "json", "jsonl"}, format)) return kExitTrouble;
  const RecordFormat rf = format == "csv" ? RecordFormat::Csv : format == "json" ? RecordFormat::Json
                                                                                  : RecordFormat::Jsonl;
  Output out(io.out);
  size_t n = 0;
  std::string host;
  if (UserFileHostPath(k.dos, k.cat.CatalogFileName, false, host) && CatalogKeepsFacts(host)) {
    // A database catalog's records straight from its file, in catalog order.
    DbSearch ds;
    ds.inOrder = true;
    ds.hashes = true;
    BeginRecords(out, rf, true);
    const DbSearchResult r = SearchDatabase(host, ds, [&](const DbEntryView& v) {
      if (!v.shortName.empty() && static_cast<uint8_t>(v.shortName[0]) == 0xAF) return;  // erased
      PutRecord(out, rf, ViewOf(FoundOf(v)), true, n++ == 0);
    });
    if (!SearchDone(s, r)) return kExitTrouble;
  } else {
    if (!LoadCatalogOrSay(s)) return kExitTrouble;
    BeginRecords(out, rf, false);
    ForEachEntry(k, [&](const EntryRef& r) {
      if (IsMarkedDeleted(*r.e)) return;  // erased in a View that was written before it was left
      PutRecord(out, rf, r, n++ == 0);
    });
  }
  EndRecords(out, rf, n > 0);
  return Finish(s, out, kExitFound);
}

int RunDuplicates(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  std::string by;
  if (!ChoiceOf(s, cl, "--by", {"name", "name+size"}, by)) return kExitTrouble;
  const bool withSize = by == "name+size";
  std::vector<Found> items;    // a database catalog's files, as its file gives them
  std::vector<EntryRef> refs;  // a text catalog's, in the tree
  bool real = false;
  std::string host;
  if (UserFileHostPath(k.dos, k.cat.CatalogFileName, false, host) && CatalogKeepsFacts(host)) {
    // Real names, case-blind: a first pass keeps a hash of each file's key,
    // a second the entries whose keys are on more than one volume.
    real = true;
    struct Seen {
      uint64_t key;
      int64_t volume;
    };
    std::vector<Seen> seen;
    auto keyOf = [&](const DbEntryView& v) {
      uint64_t h = std::hash<std::u32string>()(CaseFoldedName(v.realName));
      if (withSize) h ^= std::hash<int64_t>()(ItemOf(v).size) * 0x9E3779B97F4A7C15ull;
      return h;
    };
    DbSearch ds;
    ds.volumes = false;
    auto isFile = [](const DbEntryView& v) {
      return v.kind != EntryKind::Directory && !(v.attr & kAttrDirectory) &&
             !(!v.shortName.empty() && static_cast<uint8_t>(v.shortName[0]) == 0xAF);
    };
    DbSearchResult r = SearchDatabase(host, ds, [&](const DbEntryView& v) {
      if (isFile(v)) seen.push_back({keyOf(v), v.order.volume});
    });
    if (!SearchDone(s, r)) return kExitTrouble;
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
      return a.key != b.key ? a.key < b.key : a.volume < b.volume;
    });
    std::unordered_set<uint64_t> wanted;
    for (size_t i = 0; i + 1 < seen.size(); ++i)
      if (seen[i].key == seen[i + 1].key && seen[i].volume != seen[i + 1].volume) wanted.insert(seen[i].key);
    seen = {};
    r = SearchDatabase(host, ds, [&](const DbEntryView& v) {
      if (isFile(v) && wanted.count(keyOf(v))) items.push_back(FoundOf(v));
    });
    if (!SearchDone(s, r)) return kExitTrouble;
    std::sort(items.begin(), items.end(), [](const Found& a, const Found& b) { return a.order < b.order; });
  } else {
    if (!LoadCatalogOrSay(s)) return kExitTrouble;
    ForEachEntry(k, [&](const EntryRef& r) {
      if ((r.kind == EntryKind::File || r.kind == EntryKind::Member) && !IsMarkedDeleted(*r.e)) refs.push_back(r);
    });
  }

  // Files and archive members in catalog order, then sorted by the key; the
  // sort is stable, so each group keeps catalog order.
  std::vector<std::u32string> keys(items.size());
  for (size_t i = 0; i < items.size(); ++i) keys[i] = CaseFoldedName(items[i].realName);
  std::vector<size_t> order(real ? items.size() : refs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto refLess = [&](const EntryRef& a, const EntryRef& b) {
    const int c = CompareNames(a.e->Name.sv(), b.e->Name.sv());
    if (c != 0 || !withSize) return c < 0;
    return a.e->Size < b.e->Size;
  };
  auto keyLess = [&](size_t a, size_t b) {
    if (!real) return refLess(refs[a], refs[b]);
    if (keys[a] != keys[b] || !withSize) return keys[a] < keys[b];
    return items[a].size < items[b].size;
  };
  auto sameVolume = [&](size_t a, size_t b) {
    return real ? items[a].order.volume == items[b].order.volume : refs[a].volume == refs[b].volume;
  };
  auto bytes = [&](size_t a) {
    if (!real) return refs[a].e->Size;
    return items[a].size >= 0 ? static_cast<double>(items[a].size) : items[a].treeSize;
  };
  if (real) {
    std::stable_sort(order.begin(), order.end(), keyLess);
  } else {
    // The entries themselves, in place: the order stays the plain count.
    std::stable_sort(refs.begin(), refs.end(), refLess);
  }

  struct Group {
    size_t from, to;
    double total;
  };
  std::vector<Group> groups;
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() && !keyLess(order[i], order[j])) ++j;
    bool volumes = false;
    double total = 0;
    for (size_t m = i; m < j; ++m) {
      volumes = volumes || !sameVolume(order[m], order[i]);
      total += bytes(order[m]);
    }
    if (volumes) groups.push_back({i, j, total});
    i = j;
  }
  // Largest total first; equal totals in name order (the order they are in).
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.total > b.total; });

  Output out(io.out);
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g) out.Put('\n');
    for (size_t m = groups[g].from; m < groups[g].to; ++m) {
      if (real) PutTsv(out, ViewOf(items[order[m]]), true);
      else PutTsv(out, refs[order[m]]);
    }
  }
  return Finish(s, out, groups.empty() ? kExitNothing : kExitFound);
}
