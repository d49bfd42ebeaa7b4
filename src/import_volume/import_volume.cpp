#include "import_volume/import_volume.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <utility>

#include "cp437/cp437.h"
#include "cp437/text.h"
#include "diskread/longnames.h"
#include "diskread/volume.h"
#include "diskread/walk.h"
#include "dos/heap.h"
#include "media/host_listing.h"
#include "media/shortname.h"
#include "report/reporter.h"
#include "run/kivol.h"

namespace {

// The listing's folders with their entries: folder 0 is the listing's root,
// folder i + 1 the entry i when it is a directory. Each folder's entries in
// the listing's order (kids[first[f]] to kids[first[f + 1]]).
struct Folders {
  std::vector<uint32_t> first, kids;
};

// false when an entry is deeper than the one before it allows (the
// listing readers give none such).
bool GatherFolders(const Listing& l, Folders& out) {
  const size_t n = l.entries.size();
  std::vector<uint32_t> parent(n);
  std::vector<uint32_t> open;  // the folder open at each depth
  for (size_t i = 0; i < n; ++i) {
    const ImportedEntry& e = l.entries[i];
    if (e.depth > open.size()) return false;
    open.resize(e.depth);
    parent[i] = e.depth ? open.back() : 0;
    if (e.isDir) open.push_back(static_cast<uint32_t>(i + 1));
  }
  out.first.assign(n + 2, 0);
  for (size_t i = 0; i < n; ++i) ++out.first[parent[i] + 1];
  for (size_t f = 1; f < out.first.size(); ++f) out.first[f] += out.first[f - 1];
  out.kids.resize(n);
  std::vector<uint32_t> at(out.first.begin(), out.first.end() - 1);
  for (size_t i = 0; i < n; ++i) out.kids[at[parent[i]]++] = static_cast<uint32_t>(i);
  return true;
}

bool HexDigit(char c, uint8_t& v) {
  if (c >= '0' && c <= '9') v = static_cast<uint8_t>(c - '0');
  else if (c >= 'a' && c <= 'f') v = static_cast<uint8_t>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') v = static_cast<uint8_t>(c - 'A' + 10);
  else return false;
  return true;
}

void GiveDigests(const std::vector<ImportedHash>& from, std::vector<ContentHash>& to) {
  for (const ImportedHash& h : from) {
    ContentHash c;
    if (!HashOfListing(h, c)) continue;
    auto same = std::find_if(to.begin(), to.end(), [&](const ContentHash& o) { return o.algorithm == c.algorithm; });
    if (same != to.end()) *same = std::move(c);
    else to.push_back(std::move(c));
  }
}

// A short name (at most 12 bytes) and its place as two words that order as
// the catalog orders names: the name's bytes big-end first with zeros after
// (a name holds none, so a shorter name comes before the longer ones it
// begins), the place in the low half of the second word, which the name's
// bytes never reach.
struct NameOrder {
  uint64_t hi = 0, lo = 0;
  static NameOrder Of(std::string_view name, uint32_t i) {
    unsigned char b[16] = {};
    std::memcpy(b, name.data(), std::min<size_t>(name.size(), 12));
    NameOrder o;
    for (size_t n = 0; n < 8; ++n) o.hi = o.hi << 8 | b[n];
    for (size_t n = 8; n < 12; ++n) o.lo = o.lo << 8 | b[n];
    o.lo = o.lo << 32 | i;
    return o;
  }
  uint32_t Place() const { return static_cast<uint32_t>(lo); }
  bool operator<(const NameOrder& o) const { return hi != o.hi ? hi < o.hi : lo < o.lo; }
};

struct Builder {
  Kivol& k;
  Reporter& rep;
  const Listing& l;
  CatEntryPtr volume;
  Folders folders;
  LocalDays days;

  bool Reserved() {
    if (MemAvail(k.heap) > kReadReserve) return true;
    k.cat.OutOfMemory = true;
    return false;
  }

  CatEntryPtr NewListedEntry(const ImportedEntry& e, const std::string& shortName) {
    CatEntryPtr c = NewEntry(k.heap);
    c->Name.assign(shortName);
    c->Attr = e.isDir ? kAttrDirectory : kAttrArchive;
    if (e.name[0] == '.') c->Attr |= kAttrHidden;
    c->Size = e.isDir ? -1.0 : static_cast<double>(e.hasSize ? e.size : 0);
    if (e.hasTime) {
      uint16_t date = 0, time = 0;
      DosDateTime(static_cast<time_t>(e.mtime), date, time, days);
      c->Date = static_cast<int16_t>(date);
    }
    NoteRealName(k, c, e.name);
    if (k.rd.KeepFacts) {
      EntryFacts& f = FactsFor(c);
      f.kind = e.isDir ? EntryKind::Directory : EntryKind::File;
      f.name = e.name;
      f.size = e.isDir ? kNoSize : static_cast<int64_t>(std::min<uint64_t>(e.hasSize ? e.size : 0, INT64_MAX));
      f.mtime = e.hasTime ? e.mtime : kNoTime;
      GiveDigests(e.hashes, f.hashes);
    }
    if ((++k.rd.EntriesRead & 255) == 0 || MemAvail(k.heap) < kMemFreeExact) rep.MemFree();
    return c;
  }

  // One folder to visit: the listing's folder, its node's path text and
  // its real path below the volume.
  struct Visit {
    uint32_t folder;
    std::string path, real;
  };

  // A folder's node and its entries, as ReadDirectoryTree makes them; its
  // subfolders onto the stack so that they are visited next, in the order
  // of their short names as the walk enters them.
  bool Fill(Visit& v, std::vector<Visit>& stack) {
    if (MemAvail(k.heap) < kEntryBytes + kCommentBytes) {
      k.cat.OutOfMemory = true;
      return false;
    }
    CatEntryPtr node = NewEntry(k.heap);
    node->Comment = NewComment(k.heap, v.path);
    InsertSorted(node, volume);
    if (k.rd.KeepFacts) NoteNode(node, EntryKind::Directory, v.real);
    rep.Directory(v.path);

    const uint32_t from = folders.first[v.folder], to = folders.first[v.folder + 1];
    std::vector<ShortNameInput> in;
    in.reserve(to - from);
    for (uint32_t i = from; i < to; ++i) in.push_back({l.entries[folders.kids[i]].name, i - from});
    const std::vector<std::string> shorts = MakeShortNames(in);

    // The entries in the order of their short names, as the node lists
    // them (no two alike): each is linked on as it is made, so that the
    // node holds whatever was made however the run ends, and the folders
    // come in the order the walk enters them.
    std::vector<NameOrder> order(shorts.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = NameOrder::Of(shorts[i], i);
    std::sort(order.begin(), order.end());
    std::vector<std::pair<std::string_view, uint32_t>> subs;  // short name, folder
    CatEntryPtr last;
    for (const NameOrder& o : order) {
      if (!Reserved()) return false;
      const uint32_t at = folders.kids[from + o.Place()];
      const ImportedEntry& e = l.entries[at];
      const std::string& shortName = shorts[o.Place()];
      // What is neither a file nor a folder (a link, a device) takes its
      // short name but is left out, as the walk's search leaves out the
      // host's such entries.
      if (e.special || (!e.isDir && !PassesMasks(k, shortName))) continue;
      CatEntryPtr c = NewListedEntry(e, shortName);
      c->Parent = node;
      if (last) last->Next = c;
      else node->FirstChild = c;
      last = c;
      if (e.isDir) subs.emplace_back(shortName, at + 1);
    }
    const std::string here = std::move(v.path), real = std::move(v.real);
    for (auto s = subs.rbegin(); s != subs.rend(); ++s) {
      const ImportedEntry& e = l.entries[s->second - 1];
      stack.push_back({s->second, Cut(here + "\\" + std::string(s->first), 80),
                       k.rd.KeepFacts ? (real.empty() ? e.name : real + "/" + e.name) : std::string()});
    }
    return true;
  }

  bool Build() {
    if (!GatherFolders(l, folders)) return false;
    std::vector<Visit> stack{{0, "", ""}};
    while (!stack.empty()) {
      Visit v = std::move(stack.back());
      stack.pop_back();
      if (!Fill(v, stack)) return false;
    }
    return true;
  }
};

}  // namespace

bool HashOfListing(const ImportedHash& h, ContentHash& out) {
  if (h.hex.empty() || h.hex.size() % 2) return false;
  out.algorithm = h.algorithm;
  out.digest.resize(h.hex.size() / 2);
  for (size_t i = 0; i < out.digest.size(); ++i) {
    uint8_t hi, lo;
    if (!HexDigit(h.hex[2 * i], hi) || !HexDigit(h.hex[2 * i + 1], lo)) return false;
    out.digest[i] = static_cast<char>(hi << 4 | lo);
  }
  return true;
}

bool BuildListingVolume(Kivol& k, Reporter& rep, const Listing& listing, const ListingOrigin& origin,
                        std::string_view name, CatEntryPtr volume) {
  k.cat.OutOfMemory = false;
  k.rd.RealNameComments.clear();
  k.rd.KeepFacts = CatalogKeepsFacts(k);
  volume->Name.assign(name);
  volume->Attr = kAttrDirectory | kAttrVolume;
  volume->Size = 0;  // a listing tells nothing of free space
  volume->Date = 0;
  if (k.rd.KeepFacts) {
    EntryFacts& f = FactsFor(volume);
    f.kind = EntryKind::Volume;
    f.name = listing.root.empty() ? origin.name : listing.root;
    VolumeFacts& v = VolumeFactsFor(volume);
    v = {};
    v.source = origin.source;
    v.readAt = static_cast<int64_t>(std::time(nullptr));
  }
  rep.Volume(name.substr(0, name.size() - 1));
  Builder b{k, rep, listing, volume, {}, {}};
  if (b.Build()) return true;
  if (k.cat.OutOfMemory) rep.Message(kTooLittleMemory);
  return false;
}

namespace {

// The real path below the volume of a directory node: its facts' where it
// has them, else its path text without the volume's name, in UTF-8.
std::string NodeRealPath(const CatalogState& cat, CatEntryPtr node, std::string_view volumeName) {
  if (const EntryFacts* f = FactsOf(cat, node)) return f->name;
  std::string_view text = CommentText(*node);
  if (text.substr(0, volumeName.size()) == volumeName) text.remove_prefix(volumeName.size());
  while (!text.empty() && text.front() == '\\') text.remove_prefix(1);
  std::string real;
  AppendCp437AsUtf8(real, text);
  std::replace(real.begin(), real.end(), '\\', '/');
  return real;
}

}  // namespace

HashesGiven GiveHashes(CatalogState& cat, CatEntryPtr volume, const Listing& list) {
  // The volume's files by real path; an archive's members are no files of
  // a folder a hash list names.
  std::unordered_map<std::string, CatEntryPtr> byPath;
  for (CatEntryPtr node = volume->FirstChild; node; node = node->Next) {
    const std::string dir = NodeRealPath(cat, node, volume->Name.sv());
    if (const EntryFacts* nf = FactsOf(cat, node); nf && nf->kind == EntryKind::Archive) continue;
    for (CatEntryPtr e = node->FirstChild; e; e = e->Next) {
      if ((e->Attr & kAttrDirectory) || IsMarkedDeleted(*e)) continue;
      const EntryFacts* f = FactsOf(cat, e);
      std::string path = dir.empty() ? std::string() : dir + "/";
      if (f && !f->name.empty()) path += f->name;
      else AppendCp437AsUtf8(path, e->Name.sv());
      byPath.emplace(std::move(path), e);
    }
  }
  HashesGiven given;
  const std::vector<std::string> paths = ListingPaths(list);
  for (size_t i = 0; i < list.entries.size(); ++i) {
    const ImportedEntry& le = list.entries[i];
    if (le.isDir) continue;
    auto it = byPath.find(paths[i]);
    if (it == byPath.end()) {
      if (given.firstMissing.size() < kMissingShown) given.firstMissing.push_back(paths[i]);
      ++given.notOnVolume;
      continue;
    }
    const CatEntryPtr e = it->second;
    if (le.hasSize && ExactSize(cat, e) != static_cast<int64_t>(le.size)) {
      ++given.sizeDiffers;
      continue;
    }
    NoteChanged(cat, e);
    GiveDigests(le.hashes, FactsFor(e).hashes);
    ++given.files;
  }
  return given;
}
