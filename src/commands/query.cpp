// find, list, export and duplicates: the catalog read as the Read box reads
// it, then searched, listed or written out without changing it.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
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

// An empty list matches nothing. Callers for whom no masks means no restriction have to test for
// that first.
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

// The list stays the caller's to free, whatever the result. An empty list that is written without
// trouble still gives kExitFound, so a caller that wants kExitNothing must test for it beforehand.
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

// Flush has to come before the test: up to then the last of the text may be in the buffer only,
// and a full disk or closed pipe not yet noticed. A failed write overrides the code passed in.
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

namespace {

// The groups of duplicates among the catalog's files and archives' file members:
// equal names (or names and sizes) on more than one volume. Each entry's
// key is hashed, the hashes sorted, and only entries whose hash another
// shares are looked at again; so the memory is a few bytes an entry, of a
// part of the catalog at a time, beside the catalog itself.
struct Duplicates {
  struct Group {
    uint32_t from, count;  // members[from, from + count), in catalog order
    double total;
  };
  std::vector<uint32_t> members;  // entry references
  std::vector<Group> groups;
};

uint64_t MixBits(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 33);
}

uint64_t KeyHash(const CatEntry& e, bool withSize) {
  const std::string_view n = e.Name.sv();
  unsigned char b[16] = {};
  std::memcpy(b, n.data(), n.size());
  uint64_t w0, w1;
  std::memcpy(&w0, b, 8);
  std::memcpy(&w1, b + 8, 8);
  uint64_t h = w0 * 0x9E3779B97F4A7C15ull ^ (w1 + n.size()) * 0xC2B2AE3D27D4EB4Full;
  if (withSize) {
    const double size = e.Size == 0 ? 0.0 : e.Size;  // -0 is 0, as the comparison takes it
    uint64_t bits;
    std::memcpy(&bits, &size, 8);
    h ^= bits * 0x165667B19E3779F9ull;
  }
  return MixBits(h);
}

// The part of the catalog an entry's key falls in, of parts: by the first
// bytes of its name alone, which costs less than its whole hash; equal keys
// fall in one part.
size_t PartOf(const CatEntry& e, size_t parts) {
  const std::string_view n = e.Name.sv();
  uint64_t w = 0;
  std::memcpy(&w, n.data(), std::min<size_t>(n.size(), 8));
  return size_t(((w ^ n.size()) * 0x9E3779B97F4A7C15ull) >> 40) % parts;
}

// Sorts keys by their bits from `low` up, a radix of 14 bits at a time
// through spare (as large); keys equal in those bits keep their order.
void SortKeys(std::vector<uint64_t>& keys, std::vector<uint64_t>& spare, unsigned low) {
  constexpr unsigned kBits = 14;
  constexpr size_t kDigits = size_t(1) << kBits;
  spare.resize(keys.size());
  std::vector<size_t> at(kDigits);
  for (unsigned shift = low; shift < 64; shift += kBits) {
    std::fill(at.begin(), at.end(), 0);
    for (uint64_t key : keys) ++at[(key >> shift) & (kDigits - 1)];
    size_t sum = 0;
    for (size_t& c : at) sum += std::exchange(c, sum);
    for (uint64_t key : keys) spare[at[(key >> shift) & (kDigits - 1)]++] = key;
    keys.swap(spare);
  }
}

// The order of the keys: names, then sizes when they count.
bool KeyLess(uint32_t a, uint32_t b, bool withSize) {
  const CatEntry &x = *CatEntryPtr::FromIndex(a), &y = *CatEntryPtr::FromIndex(b);
  const int c = CompareNames(x.Name.sv(), y.Name.sv());
  if (c != 0 || !withSize) return c < 0;
  return x.Size < y.Size;
}

// The most entries a part of the catalog is taken in, and the catalog
// below which it is taken whole.
constexpr size_t kPartEntries = size_t(1) << 22, kOnePart = size_t(1) << 16;

void FindDuplicates(const Kivol& k, bool withSize, Duplicates& d) {
  // Files and the archives' file members: a folder inside an archive holds
  // no bytes of its own to be a copy of (as a database catalog leaves it out).
  auto counts = [](const EntryRef& r) {
    return (r.kind == EntryKind::File || (r.kind == EntryKind::Member && !(r.e->Attr & kAttrDirectory))) &&
           !IsMarkedDeleted(*r.e);
  };
  // A small catalog in one part; a larger one in three parts at least,
  // so that the keys take a few bytes an entry of the catalog.
  const size_t n = ArenaLiveEntries();  // at least the files and members
  const size_t parts = n < kOnePart ? 1 : std::max<size_t>(3, (n + kPartEntries - 1) / kPartEntries);
  std::vector<uint64_t> keys, spare;
  std::vector<uint32_t> entries;
  std::vector<uint32_t> run;
  for (size_t part = 0; part < parts; ++part) {
    keys.clear();
    entries.clear();
    const size_t expected = n / parts + n / parts / 16 + 1024;
    keys.reserve(expected);
    entries.reserve(expected);
    ForEachEntry(k, [&](const EntryRef& r) {
      if (!counts(r)) return;
      if (parts > 1 && PartOf(*r.e, parts) != part) return;
      keys.push_back(KeyHash(*r.e, withSize));
      entries.push_back(r.e.Index());
    });
    // Each key: the hash's top bits over the entry's number in this part,
    // so that equal hashes sort in catalog order.
    const unsigned numberBits = unsigned(std::bit_width(entries.size()));
    const uint64_t numberMask = (uint64_t(1) << numberBits) - 1;
    for (size_t j = 0; j < keys.size(); ++j) keys[j] = (keys[j] & ~numberMask) | j;
    SortKeys(keys, spare, numberBits);
    auto entryAt = [&](uint64_t key) { return CatEntryPtr::FromIndex(entries[size_t(key & numberMask)]); };
    auto keyLess = [withSize](uint32_t a, uint32_t b) { return KeyLess(a, b, withSize); };
    // The entries of shared hashes lie anywhere in the catalog: they are
    // asked for ahead of their turn (their number, then the entry), so
    // that the memory serves several at once.
    auto shared = [&](size_t q) {
      const uint64_t h = keys[q] & ~numberMask;
      return (q > 0 && (keys[q - 1] & ~numberMask) == h) || (q + 1 < keys.size() && (keys[q + 1] & ~numberMask) == h);
    };
    constexpr size_t kAhead = 16;
    size_t ahead = 0, ahead2 = 0;
    for (size_t i = 0; i < keys.size();) {
      for (; ahead2 < std::min(keys.size(), i + 2 * kAhead); ++ahead2)
        if (shared(ahead2)) __builtin_prefetch(&entries[size_t(keys[ahead2] & numberMask)]);
      for (; ahead < std::min(keys.size(), i + kAhead); ++ahead)
        if (shared(ahead)) __builtin_prefetch(entryAt(keys[ahead]).get());
      size_t j = i + 1;
      while (j < keys.size() && (keys[j] & ~numberMask) == (keys[i] & ~numberMask)) ++j;
      if (j - i > 1) {
        // Entries of one hash, in catalog order; unequal keys among them
        // (a hash shared by chance) part into groups of their own.
        run.clear();
        for (size_t m = i; m < j; ++m) run.push_back(entryAt(keys[m]).Index());
        bool one = true;  // one key: nothing to sort
        for (size_t m = 1; m < run.size() && one; ++m) one = !keyLess(run[0], run[m]) && !keyLess(run[m], run[0]);
        if (!one) std::stable_sort(run.begin(), run.end(), keyLess);
        for (size_t g = 0; g < run.size();) {
          size_t h = g + 1;
          while (h < run.size() && !keyLess(run[g], run[h])) ++h;
          CatEntryPtr first = CatEntryPtr::FromIndex(run[g]);
          bool volumes = false;
          double total = 0;
          for (size_t m = g; m < h; ++m) {
            CatEntryPtr e = CatEntryPtr::FromIndex(run[m]);
            volumes = volumes || e->Parent->Parent != first->Parent->Parent;
            total += e->Size;
          }
          if (volumes) {
            d.groups.push_back({uint32_t(d.members.size()), uint32_t(h - g), total});
            d.members.insert(d.members.end(), run.begin() + long(g), run.begin() + long(h));
          }
          g = h;
        }
      }
      i = j;
    }
  }
  // Largest total first; equal totals in the order of their keys.
  const std::vector<uint32_t>& ms = d.members;
  std::sort(d.groups.begin(), d.groups.end(), [&](const Duplicates::Group& a, const Duplicates::Group& b) {
    if (a.total != b.total) return a.total > b.total;
    return KeyLess(ms[a.from], ms[b.from], withSize);
  });
}

// A database catalog's duplicates, by real names, case-blind.
int RealDuplicates(Session& s, const std::string& host, bool withSize, Output& out) {
  std::vector<Found> items;
  {
    // Real names, case-blind: a first pass keeps a hash of each file's key,
    // a second the entries whose keys are on more than one volume.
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
  }
  std::vector<std::u32string> keys(items.size());
  for (size_t i = 0; i < items.size(); ++i) keys[i] = CaseFoldedName(items[i].realName);
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto keyLess = [&](size_t a, size_t b) {
    if (keys[a] != keys[b] || !withSize) return keys[a] < keys[b];
    return items[a].size < items[b].size;
  };
  std::stable_sort(order.begin(), order.end(), keyLess);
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
      const Found& f = items[order[m]];
      volumes = volumes || f.order.volume != items[order[i]].order.volume;
      total += f.size >= 0 ? static_cast<double>(f.size) : f.treeSize;
    }
    if (volumes) groups.push_back({i, j, total});
    i = j;
  }
  // Largest total first; equal totals in name order (the order they are in).
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.total > b.total; });
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g) out.Put('\n');
    for (size_t m = groups[g].from; m < groups[g].to; ++m) PutTsv(out, ViewOf(items[order[m]]), true);
  }
  return Finish(s, out, groups.empty() ? kExitNothing : kExitFound);
}

}  // namespace

int RunDuplicates(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  std::string by;
  if (!ChoiceOf(s, cl, "--by", {"name", "name+size"}, by)) return kExitTrouble;
  const bool withSize = by == "name+size";
  Output out(io.out);
  std::string host;
  if (UserFileHostPath(k.dos, k.cat.CatalogFileName, false, host) && CatalogKeepsFacts(host))
    return RealDuplicates(s, host, withSize, out);
  if (!LoadCatalogOrSay(s)) return kExitTrouble;
  Duplicates d;
  FindDuplicates(k, withSize, d);

  for (size_t g = 0; g < d.groups.size(); ++g) {
    if (g) out.Put('\n');
    const Duplicates::Group& gr = d.groups[g];
    // The members of a group a few ahead are asked for now: they lie
    // anywhere in the catalog.
    if (g + 4 < d.groups.size())
      for (uint32_t m = d.groups[g + 4].from, end = m + std::min<uint32_t>(d.groups[g + 4].count, 8); m < end; ++m)
        __builtin_prefetch(CatEntryPtr::FromIndex(d.members[m]).get());
    for (uint32_t m = gr.from; m < gr.from + gr.count; ++m) {
      CatEntryPtr e = CatEntryPtr::FromIndex(d.members[m]);
      PutTsv(out, EntryRef{e, e->Parent->Parent, CommentText(*e->Parent), EntryKind::File});
    }
  }
  return Finish(s, out, d.groups.empty() ? kExitNothing : kExitFound);
}
