// find, list, export and duplicates: the catalog read as the Read box reads
// it, then searched, listed or written out without changing it.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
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

namespace {

// The groups of duplicates among the catalog's files and archive members:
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
  auto counts = [](const EntryRef& r) {
    return (r.kind == EntryKind::File || r.kind == EntryKind::Member) && !IsMarkedDeleted(*r.e);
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

}  // namespace

int RunDuplicates(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  std::string by;
  if (!Choice(s, cl, "--by", {"name", "name+size"}, by)) return kExitTrouble;
  if (!LoadCatalogOrSay(s)) return kExitTrouble;
  Duplicates d;
  FindDuplicates(k, by == "name+size", d);

  Output out(io.out);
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
