#include "diskread/walk.h"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_set>

#include "diskread/archive.h"
#include "diskread/archive_formats.h"
#include "diskread/longnames.h"
#include "diskread/volume.h"
#include "dos/dos.h"
#include "dos/heap.h"
#include "media/shortname.h"
#include "run/kivol.h"
#include "cp437/cp437.h"
#include "cp437/text.h"
#include "report/reporter.h"

namespace {

// Step(i, j) of the matcher for every pair of positions, from the ends
// backwards: the answer of trying each "*" position by position, without
// the exponential cost of retrying the same pairs (a mask of many "*" typed
// into Search must not hang the system). Two rows on the stack, no heap.
bool MatchSteps(std::string_view mask, std::string_view name) {
  const size_t m = mask.size(), n = name.size();
  bool below[82], row[82];  // Step(i+1, *) and Step(i, *)
  for (size_t j = 0; j <= n; ++j) below[j] = (j == n);  // i past the mask
  for (size_t i = m; i-- > 0;) {
    row[n] = false;  // name used up, mask not
    bool anyFrom = below[n];
    for (size_t j = n; j-- > 0;) {
      anyFrom = anyFrom || below[j];
      if (mask[i] == '*') row[j] = anyFrom;
      else row[j] = (mask[i] == '?' || mask[i] == name[j]) && below[j + 1];
    }
    std::copy(row, row + n + 1, below);
  }
  return below[0];
}

bool AnyMaskMatches(const std::string* list, std::string_view name) {
  for (int s = 1; s <= 9; ++s)
    if (MatchMask(list[s], name)) return true;
  return false;
}

}  // namespace

bool MatchMask(std::string_view mask, std::string_view name) {
  if (mask.size() > 80) mask = mask.substr(0, 80);
  if (name.size() > 80) name = name.substr(0, 80);
  if (name.substr(0, mask.size()) == mask) return true;
  return MatchSteps(mask, name);
}

bool PassesMasks(const Kivol& k, std::string_view name) {
  const Defaults& d = k.set.def;
  if (d.IncludeActive) return AnyMaskMatches(d.IncludeList, name);
  if (d.ExcludeActive) return !AnyMaskMatches(d.ExcludeList, name);
  return true;
}

bool IsArchiveName(const Kivol& k, std::string_view name) {
  return k.set.def.ArchiveRead && ArchiveKindOf(name) != ArchiveKind::None;
}

void InsertSortedBatch(Kivol& k, const std::vector<CatEntryPtr>& batch, CatEntryPtr parent) {
  if (batch.empty()) return;
  // The order repeated insertion gives holds only on a list that is already
  // in order; any other list takes the entries one by one.
  bool ordered = true;
  for (CatEntryPtr c = parent->FirstChild; c && c->Next && ordered; c = c->Next)
    ordered = CompareNames(c->Name.sv(), c->Next->Name.sv()) <= 0;
  if (!ordered) {
    for (CatEntryPtr e : batch) InsertSorted(e, parent);
    return;
  }
  // Each name as a key of two words that orders as CompareNames does, so
  // that the sort compares numbers in place of names reached through the
  // arena; a batch the listing gave in order already needs no sort at all.
  struct Key {
    NameOrderKey name;
    uint32_t i;
  };
  std::vector<Key> keys(batch.size());
  bool inOrder = true;
  for (uint32_t i = 0; i < keys.size(); ++i) {
    keys[i] = {NameOrderKeyOf(batch[i]->Name.sv()), i};
    inOrder = inOrder && (i == 0 || keys[i - 1].name < keys[i].name);
  }
  if (!inOrder)
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      if (a.name != b.name) return a.name < b.name;
      return a.i > b.i;  // equal names: the later one first
    });
  // Merge with the list already there: a new entry goes before existing
  // entries of an equal name.
  CatEntryPtr old = parent->FirstChild;
  CatEntryPtr tail;
  auto append = [&](CatEntryPtr e) {
    if (tail) tail->Next = e;
    else parent->FirstChild = e;
    tail = e;
  };
  for (const Key& key : keys) {
    CatEntryPtr e = batch[key.i];
    e->Parent = parent;
    while (old && CompareNames(old->Name.sv(), e->Name.sv()) < 0) {
      CatEntryPtr next = old->Next;
      append(old);
      old = next;
    }
    append(e);
  }
  tail->Next = old;
}

void NoteNode(CatEntryPtr node, EntryKind kind, std::string_view realPath) {
  EntryFacts& f = FactsFor(node);
  f.kind = kind;
  f.name = realPath;
}

RealPathScope::RealPathScope(Kivol& kk, CatEntryPtr e) : k(kk), before(kk.rd.RealPath.size()) {
  if (!k.rd.KeepFacts) return;
  const EntryFacts* f = FactsInMemory(e);
  if (!k.rd.RealPath.empty()) k.rd.RealPath += '/';
  if (f && !f->name.empty()) k.rd.RealPath += f->name;
  else AppendCp437AsUtf8(k.rd.RealPath, e->Name.sv());
}

RealPathScope::~RealPathScope() { k.rd.RealPath.resize(before); }

void LinkFound(Kivol& k, const std::vector<CatEntryPtr>& found, CatEntryPtr parent) {
  if (std::uncaught_exceptions() == 0) {
    InsertSortedBatch(k, found, parent);
    return;
  }
  // The run is ending: hang the entries on without sorting (no allocation),
  // only so that freeing the tree frees them.
  for (CatEntryPtr e : found) {
    e->Parent = parent;
    e->Next = parent->FirstChild;
    parent->FirstChild = e;
  }
}

void ReadDirectory(Kivol& k, Reporter& rep, CatEntryPtr dirNode) {
  std::vector<CatEntryPtr> found;
  // Whatever happens, what was found hangs under the node, so that freeing
  // the volume frees it.
  LinkOnExit link{k, found, dirNode};

  SearchRec r;
  r.wantRealName = k.rd.LongNames || k.rd.KeepFacts;
  int rc = FindFirst(k.dos, k.rd.SearchPattern, kAttrHidden | kAttrDirectory, r);
  // Codes 2 and 18 end the search normally; any other failure ends the scan
  // of this directory with what was found so far.
  while (rc == DosErr::Ok && !ReadStopAsked(k, rep)) {
    if (MemAvail(k.heap) <= kReadReserve) break;
    std::string_view name = r.name;
    if (name.size() > 12) name = name.substr(0, 12);
    bool isDir = (r.attr & kAttrDirectory) != 0;
    if ((isDir || PassesMasks(k, name)) && !(name.size() > 0 && name[0] == '.')) {
      CatEntryPtr e = NewEntry(k.heap);
      e->Name.assign(name);
      e->Attr = r.attr;
      e->Size = isDir ? -1.0 : static_cast<double>(r.size);
      e->Date = static_cast<int16_t>(r.date);
      NoteRealName(k, e, r.realName);
      if (k.rd.KeepFacts) {
        EntryFacts& f = FactsFor(e);
        f.kind = isDir ? EntryKind::Directory : EntryKind::File;
        f.name = r.realName;
        f.size = isDir ? kNoSize : static_cast<int64_t>(r.size);
        f.mtime = r.mtime;
      }
      found.push_back(e);
      // The figure is rendered at most every 50 ms anyway; closely once
      // memory runs short.
      if ((++k.rd.EntriesRead & 255) == 0 || MemAvail(k.heap) < kMemFreeExact) rep.MemFree();
    }
    rc = FindNext(k.dos, r);
  }
  if (MemAvail(k.heap) <= kReadReserve) k.cat.OutOfMemory = true;
}

void ReadDirectoryTree(Kivol& k, Reporter& rep, CatEntryPtr volume, std::string_view path) {
  // The node and its path text are the only allocations the reserve does
  // not guard; when even they cannot be had, the volume is lost already.
  if (MemAvail(k.heap) < kEntryBytes + kCommentBytes) {
    k.cat.OutOfMemory = true;
    k.rd.WalkBroken = true;
    return;
  }
  CatEntryPtr node = NewEntry(k.heap);
  node->Comment = NewComment(k.heap, path);
  InsertSorted(node, volume);  // owned by the volume before anything can end the run
  if (k.rd.KeepFacts) NoteNode(node, EntryKind::Directory, k.rd.RealPath);
  if (k.rd.beforeDirectory) k.rd.beforeDirectory();
  rep.Directory(node->Comment->sv());
  ReadDirectory(k, rep, node);

  std::string here(node->Comment->sv());
  // A name is entered once: a second entry of it (a damaged directory may
  // list one name twice) leads where the first did, and is listed only.
  std::unordered_set<std::string> entered;
  for (CatEntryPtr e = node->FirstChild; e && !k.rd.WalkBroken && !k.rd.ReadStopped; e = e->Next) {
    if (e->Attr & kAttrDirectory) {
      std::string name(e->Name.sv());
      if (!entered.insert(name).second) continue;
      // A directory that cannot be entered keeps its entry, gets no node of
      // its own, and the walk goes on with its siblings.
      if (ChangeDir(k.dos, name) != DosErr::Ok) continue;
      RealPathScope real(k, e);
      ReadDirectoryTree(k, rep, volume, ChildPathText(here, name));
      if (ChangeDir(k.dos, "..") != DosErr::Ok) k.rd.WalkBroken = true;
    } else if (IsArchiveName(k, e->Name.sv())) {
      RealPathScope real(k, e);
      ReadArchive(k, rep, volume, here, e);
    }
  }
}
