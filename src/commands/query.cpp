// find, list, export and duplicates: the catalog read as the Read box reads
// it, then searched, listed or written out without changing it.
#include <algorithm>
#include <string>
#include <vector>

#include "browse/list_box.h"
#include "browse/search.h"
#include "browse/sort.h"
#include "commands/entries.h"
#include "commands/run.h"
#include "dos/heap.h"
#include "print/dialog.h"
#include "print/printer.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/primitives.h"

namespace {

// A choice among words ("tsv", "csv", ...); false with a message.
bool Choice(Session& s, const CommandLine& cl, std::string_view option, std::initializer_list<const char*> words,
            std::string& value) {
  value = cl.Last(option, *words.begin());
  for (const char* w : words)
    if (value == w) return true;
  std::string list;
  for (const char* w : words) list += (list.empty() ? "" : ", ") + std::string(w);
  s.Say(std::string(option) + " takes " + list + ", not '" + value + "'");
  return false;
}

// Masks as Find takes them: upper-cased, in the catalog's code page.
bool Masks(Session& s, const CommandLine& cl, std::string_view option, std::vector<std::string>& out) {
  for (const std::string& v : cl.Values(option)) {
    std::string t;
    if (!ArgumentText(s, option, v, t)) return false;
    out.push_back(UpperCase(t));
  }
  return true;
}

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
  std::string type, format;
  std::vector<std::string> names, volumes, comments;
  if (!Choice(s, cl, "--type", {"all", "file", "dir", "volume"}, type) ||
      !Choice(s, cl, "--format", {"tsv", "csv", "json", "listing"}, format) || !Masks(s, cl, "--name", names) ||
      !Masks(s, cl, "--volume", volumes) || !Masks(s, cl, "--comment", comments))
    return kExitTrouble;
  if (cl.Given("--utf8") && format != "listing") {
    s.Say("--utf8 goes with --format listing");
    return kExitTrouble;
  }
  const bool byComment = cl.Given("--comment"), bySpace = cl.Given("--free-space");
  double wanted = 0;
  if (bySpace && !ParseFreeSpace(cl.Last("--free-space"), wanted)) {
    s.Say("--free-space needs a number of bytes, not '" + cl.Last("--free-space") + "'");
    return kExitTrouble;
  }
  if (!LoadCatalogOrSay(s)) return kExitTrouble;

  const std::vector<SearchMask> nameMasks(names.begin(), names.end());
  const std::vector<SearchMask> volumeMasks(volumes.begin(), volumes.end());
  const SearchMask commentMask(comments.empty() ? std::string_view() : std::string_view(comments.back()));
  const SearchMask none("");
  auto wantedKind = [&](EntryKind kind) {
    if (type == "all") return true;
    if (type == "volume") return kind == EntryKind::Volume;
    if (type == "dir") return kind == EntryKind::Directory;
    return kind == EntryKind::File || kind == EntryKind::Member;
  };
  auto matches = [&](const EntryRef& r) {
    const CatEntry& e = *r.e;
    if (IsMarkedDeleted(e) || !wantedKind(r.kind)) return false;
    if (!volumeMasks.empty() && !AnyMatches(volumeMasks, r.volume->Name.sv())) return false;
    if (!nameMasks.empty() && !AnyMatches(nameMasks, e.Name.sv())) return false;
    if (byComment && !EntryMatches(e, 'C', commentMask, 0)) return false;
    if (bySpace && !EntryMatches(e, 'S', none, wanted)) return false;
    return true;
  };

  if (format == "listing") {
    std::vector<CatEntryPtr> found;
    ForEachEntry(k, [&](const EntryRef& r) {
      if (matches(r)) found.push_back(r.e);
    });
    if (found.empty()) return kExitNothing;
    EntryList list = ListOf(k, std::move(found));
    const int code = WriteListingTo(s, list, cl.Given("--utf8"));
    FreeEntryList(k.heap, list);
    return code;
  }
  Output out(io.out);
  const RecordFormat rf = format == "csv" ? RecordFormat::Csv : RecordFormat::Json;
  if (format != "tsv") BeginRecords(out, rf);
  size_t n = 0;
  ForEachEntry(k, [&](const EntryRef& r) {
    if (!matches(r)) return;
    if (format == "tsv") PutTsv(out, r);
    else PutRecord(out, rf, r, n == 0);
    ++n;
  });
  if (format != "tsv") EndRecords(out, rf, n > 0);
  return Finish(s, out, n ? kExitFound : kExitNothing);
}

int RunList(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  std::vector<std::string> volumes;
  if (!Masks(s, cl, "--volume", volumes)) return kExitTrouble;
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
  if (!Choice(s, cl, "--format", {"csv", "json", "jsonl"}, format)) return kExitTrouble;
  if (!LoadCatalogOrSay(s)) return kExitTrouble;
  const RecordFormat rf = format == "csv" ? RecordFormat::Csv : format == "json" ? RecordFormat::Json
                                                                                  : RecordFormat::Jsonl;
  Output out(io.out);
  BeginRecords(out, rf);
  size_t n = 0;
  ForEachEntry(k, [&](const EntryRef& r) {
    if (IsMarkedDeleted(*r.e)) return;  // erased in a View that was written before it was left
    PutRecord(out, rf, r, n++ == 0);
  });
  EndRecords(out, rf, n > 0);
  return Finish(s, out, kExitFound);
}

int RunDuplicates(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  std::string by;
  if (!Choice(s, cl, "--by", {"name", "name+size"}, by)) return kExitTrouble;
  if (!LoadCatalogOrSay(s)) return kExitTrouble;
  const bool withSize = by == "name+size";

  // Files and archive members in catalog order, then sorted by the key;
  // the sort is stable, so each group keeps catalog order.
  struct Item {
    EntryRef r;
  };
  std::vector<Item> items;
  ForEachEntry(k, [&](const EntryRef& r) {
    if ((r.kind == EntryKind::File || r.kind == EntryKind::Member) && !IsMarkedDeleted(*r.e)) items.push_back({r});
  });
  auto keyLess = [&](const Item& a, const Item& b) {
    int c = CompareNames(a.r.e->Name.sv(), b.r.e->Name.sv());
    if (c != 0 || !withSize) return c < 0;
    return a.r.e->Size < b.r.e->Size;
  };
  std::stable_sort(items.begin(), items.end(), keyLess);

  struct Group {
    size_t from, to;
    double total;
  };
  std::vector<Group> groups;
  for (size_t i = 0; i < items.size();) {
    size_t j = i + 1;
    while (j < items.size() && !keyLess(items[i], items[j])) ++j;
    bool volumes = false;
    double total = 0;
    for (size_t m = i; m < j; ++m) {
      volumes = volumes || items[m].r.volume != items[i].r.volume;
      total += items[m].r.e->Size;
    }
    if (volumes) groups.push_back({i, j, total});
    i = j;
  }
  // Largest total first; equal totals in name order (the order they are in).
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.total > b.total; });

  Output out(io.out);
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g) out.Put('\n');
    for (size_t m = groups[g].from; m < groups[g].to; ++m) PutTsv(out, items[m].r);
  }
  return Finish(s, out, groups.empty() ? kExitNothing : kExitFound);
}
