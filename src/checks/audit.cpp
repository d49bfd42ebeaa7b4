/*
 * Compares two trees of one CatalogState: a volume as catalogued and as the medium shows it.
 * AuditVolume pairs directories by path and entries by name, writes Changed and Unreadable lines
 * as it goes, and sets aside what only one side has in missing and added. Moves can be found only
 * once both trees are walked, by matching those two lists; the leftovers become Missing and New.
 * Item and its helpers let one comparison serve both real mode, with its exact facts, and plain
 * catalog fields.
 */
#include "checks/audit.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "cp437/cp437.h"

namespace {

AuditLine Line(AuditStatus s, std::string path) {
  AuditLine l;
  l.status = s;
  l.path = std::move(path);
  return l;
}

// One entry as the comparison sees it.
struct Item {
  CatEntryPtr e;
  const EntryFacts* f = nullptr;  // real mode
  bool dir = false;
  int64_t size = -1;
  int64_t mtime = kNoTime;
  int16_t date = 0;
};

// Outside real mode f stays null, so mtime is kNoTime and there are no hashes; the comparisons
// then rest on size and date. A directory gets size -1 whatever the catalog says.
Item ItemOf(const CatalogState& cat, CatEntryPtr e, bool real) {
  Item i;
  i.e = e;
  i.f = real ? FactsOf(cat, e) : nullptr;
  i.dir = (e->Attr & kAttrDirectory) != 0;
  i.size = i.dir ? -1 : ExactSize(cat, e);
  i.mtime = i.f ? i.f->mtime : kNoTime;
  i.date = e->Date;
  return i;
}

const std::vector<ContentHash>& HashesOf(const Item& i) {
  // Static, because the function returns a reference and an item without facts has no vector to
  // refer to.
  static const std::vector<ContentHash> none;
  return i.f ? i.f->hashes : none;
}

// The hash both have of one algorithm, or false.
bool CommonHash(const Item& a, const Item& b, const ContentHash*& ha, const ContentHash*& hb) {
  // The first algorithm in a's order that b also has decides. ha and hb point into the facts and
  // are set only when the result is true.
  for (const ContentHash& x : HashesOf(a))
    for (const ContentHash& y : HashesOf(b))
      if (x.algorithm == y.algorithm) {
        ha = &x;
        hb = &y;
        return true;
      }
  return false;
}

bool SameTime(const Item& a, const Item& b) {
  // Exact times count only when both sides have one; if either lacks it, the dates alone decide.
  if (a.mtime != kNoTime && b.mtime != kNoTime) return a.mtime == b.mtime;
  return a.date == b.date;
}

bool SameContent(const Item& a, const Item& b) {
  const ContentHash *ha, *hb;
  // Hashes can only refute: two files with no algorithm in common still pass on equal size and
  // time. The digests are read only after CommonHash has set both pointers.
  return a.size == b.size && SameTime(a, b) && (!CommonHash(a, b, ha, hb) || ha->digest == hb->digest);
}

// The name an entry is compared by, in the text of the paths.
std::string NameOf(const Item& i) {
  if (i.f && !i.f->name.empty()) return i.f->name;
  std::string n;
  AppendCp437AsUtf8(n, i.e->Name.sv());
  return n;
}

struct Side {
  const CatalogState& cat;
  CatEntryPtr volume;
  bool real;
  const std::unordered_set<uint32_t>& skip;
  // The node's path below the volume, as the report writes it with a
  // name after it ("" or "a/b/"; "\" or "\SUB\").
  bool PathOf(CatEntryPtr node, std::string& out) const {
    // False leaves the whole node out of the comparison, and out must then not be used.
    if (skip.count(node.Index())) return false;
    if (real) {
      const EntryFacts* f = FactsOf(cat, node);
      if (f && f->kind != EntryKind::Directory) return false;
      out = f ? f->name : std::string();
      if (!out.empty()) out += '/';
      return true;
    }
    std::string_view p = CommentText(*node);
    const std::string_view vol = volume->Name.sv();
    // The volume's own name is cut off so that both sides give equal paths even if the volumes are
    // named differently: "DISK:\SUB" below "DISK:" becomes "\SUB\", and "DISK:" alone becomes "\".
    if (p.substr(0, vol.size()) == vol) p.remove_prefix(vol.size());
    out.clear();
    AppendCp437AsUtf8(out, p);
    out += '\\';
    return true;
  }
};

// An entry found on one side only, held back until the search for moves.
struct Pending {
  Item item;
  std::string path;
};

}  // namespace

const char* AuditStatusName(AuditStatus s) {
  switch (s) {
    case AuditStatus::Missing: return "missing";
    case AuditStatus::New: return "new";
    case AuditStatus::Changed: return "changed";
    case AuditStatus::Moved: return "moved";
    case AuditStatus::Unreadable: return "unreadable";
  }
  return "";
}

size_t AuditReport::Count(AuditStatus s) const {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const AuditLine& l) { return l.status == s; }));
}

std::vector<std::string> HashAlgorithmsOf(const CatalogState& cat, CatEntryPtr volume,
                                          const std::unordered_set<uint32_t>& skip) {
  std::vector<std::string> r;
  for (CatEntryPtr node = volume->FirstChild; node; node = node->Next) {
    if (skip.count(node.Index())) continue;
    for (CatEntryPtr e = node->FirstChild; e; e = e->Next)
      if (const EntryFacts* f = FactsOf(cat, e))
        for (const ContentHash& h : f->hashes)
          if (std::find(r.begin(), r.end(), h.algorithm) == r.end()) r.push_back(h.algorithm);
  }
  return r;
}

// Both volumes must be set and lie in cat, since they are followed without a test and entries are
// told apart by their index in it.
AuditReport AuditVolume(const CatalogState& cat, const AuditSides& sides) {
  AuditReport r;
  const Side catalog{cat, sides.catalog, sides.real, sides.skip}, medium{cat, sides.medium, sides.real, sides.skip};
  std::unordered_map<std::string, CatEntryPtr> catalogNodes;
  std::string path;
  for (CatEntryPtr node = sides.catalog->FirstChild; node; node = node->Next)
    if (catalog.PathOf(node, path)) catalogNodes.emplace(path, node);

  std::vector<Pending> missing, added;
  auto counted = [](CatEntryPtr e) { return !IsMarkedDeleted(*e) && !(e->Attr & kAttrVolume); };
  std::unordered_set<uint32_t> seenNodes;
  // The keys are views into names owned by the catalog, so cat must not change during the walk.
  // The string NameOf returns would not live long enough to serve as a key.
  std::unordered_map<std::string_view, CatEntryPtr> names;
  for (CatEntryPtr node = sides.medium->FirstChild; node; node = node->Next) {
    if (!medium.PathOf(node, path)) continue;
    auto there = catalogNodes.find(path);
    names.clear();
    if (there != catalogNodes.end()) {
      seenNodes.insert(there->second.Index());
      for (CatEntryPtr c = there->second->FirstChild; c; c = c->Next) {
        if (!counted(c)) continue;
        const Item i = ItemOf(cat, c, sides.real);
        names.emplace(i.f && !i.f->name.empty() ? std::string_view(i.f->name) : c->Name.sv(), c);
      }
    }
    // Each catalog entry is matched once: if the medium has a name twice and the catalog once, the
    // second counts as new.
    std::unordered_set<uint32_t> matched;
    for (CatEntryPtr e = node->FirstChild; e; e = e->Next) {
      if (!counted(e)) continue;
      const Item m = ItemOf(cat, e, sides.real);
      auto read = sides.reads.find(e.Index());
      if (read != sides.reads.end() && read->second.unread) continue;
      ++r.checked;
      auto hit = names.find(m.f && !m.f->name.empty() ? std::string_view(m.f->name) : e->Name.sv());
      if (hit == names.end() || matched.count(hit->second.Index())) {
        if (read != sides.reads.end() && !read->second.error.empty()) {
          r.lines.push_back(Line(AuditStatus::Unreadable, path + NameOf(m)));
          r.lines.back().error = read->second.error;
        }
        added.push_back({m, path + NameOf(m)});
        continue;
      }
      // Marked before the read error is looked at, so a file that is there but cannot be read is
      // not reported missing as well.
      matched.insert(hit->second.Index());
      const Item c = ItemOf(cat, hit->second, sides.real);
      if (read != sides.reads.end() && !read->second.error.empty()) {
        r.lines.push_back(Line(AuditStatus::Unreadable, path + NameOf(m)));
        r.lines.back().error = read->second.error;
        continue;
      }
      if (c.dir || m.dir) {
        // Directories are compared by kind alone. A name that was a file and is now a directory
        // goes into both lists, as one thing gone and another come.
        if (c.dir != m.dir) {
          missing.push_back({c, path + NameOf(c)});
          added.push_back({m, path + NameOf(m)});
        }
        continue;
      }
      AuditLine l;
      l.size = c.size != m.size;
      l.oldSize = c.size;
      l.newSize = m.size;
      l.time = !SameTime(c, m);
      // Tells which unit both time fields carry. If just one side has an exact time, both fields
      // still hold dates, so the two values can be compared.
      l.datesOnly = c.mtime == kNoTime || m.mtime == kNoTime;
      l.oldTime = l.datesOnly ? c.date : c.mtime;
      l.newTime = l.datesOnly ? m.date : m.mtime;
      const ContentHash *hc, *hm;
      if (CommonHash(c, m, hc, hm) && hc->digest != hm->digest) {
        l.hash = true;
        l.algorithm = hc->algorithm;
        l.oldHash = hc->digest;
        l.newHash = hm->digest;
      }
      // One line can carry several differences at once; an entry with none leaves no line and
      // shows only in checked.
      if (!l.size && !l.time && !l.hash) continue;
      l.status = AuditStatus::Changed;
      l.path = path + NameOf(m);
      r.lines.push_back(std::move(l));
    }
    if (there != catalogNodes.end())
      for (const auto& [name, c] : names)
        if (!matched.count(c.Index())) {
          const Item i = ItemOf(cat, c, sides.real);
          missing.push_back({i, path + NameOf(i)});
        }
  }
  // The catalog's directories the medium no longer has.
  for (const auto& [p, node] : catalogNodes) {
    if (seenNodes.count(node.Index())) continue;
    for (CatEntryPtr c = node->FirstChild; c; c = c->Next)
      if (counted(c)) {
        const Item i = ItemOf(cat, c, sides.real);
        missing.push_back({i, p + NameOf(i)});
      }
  }

  // Moves: a missing file and a new one of the same content, the same name
  // preferred.
  auto when = [](const Item& i) { return i.mtime != kNoTime ? i.mtime : int64_t(i.date); };
  // Keyed by size and time so that a missing file is tried only against likely partners.
  // Directories are left out and so are never reported as moved.
  std::multimap<std::pair<int64_t, int64_t>, size_t> candidates;
  for (size_t i = 0; i < added.size(); ++i)
    if (!added[i].item.dir) candidates.emplace(std::make_pair(added[i].item.size, when(added[i].item)), i);
  // Part of missing was gathered from unordered maps; sorting it makes the choice of partners
  // below independent of their order.
  std::sort(missing.begin(), missing.end(), [](const Pending& a, const Pending& b) { return a.path < b.path; });
  // Each new file serves one move at most: with two missing copies and one new file, the copy
  // whose path sorts first gets the move and the other is Missing.
  std::vector<bool> taken(added.size());
  std::vector<AuditLine> moves;
  auto baseName = [](std::string_view p) {
    const size_t cut = p.find_last_of("/\\");
    return cut == std::string_view::npos ? p : p.substr(cut + 1);
  };
  for (Pending& m : missing) {
    size_t best = SIZE_MAX;
    if (!m.item.dir) {
      auto [from, to] = candidates.equal_range({m.item.size, when(m.item)});
      for (auto it = from; it != to; ++it) {
        const size_t a = it->second;
        if (taken[a] || !SameContent(m.item, added[a].item)) continue;
        // An equal base name beats a different one, and among equal names the lower path wins. For
        // a missing docs/a.txt, old/a.txt beats b.txt, and new/a.txt beats old/a.txt.
        if (best == SIZE_MAX ||
            (baseName(added[a].path) == baseName(m.path) && baseName(added[best].path) != baseName(m.path)) ||
            (baseName(added[a].path) == baseName(added[best].path) && added[a].path < added[best].path))
          best = a;
      }
    }
    if (best == SIZE_MAX) {
      r.lines.push_back(Line(AuditStatus::Missing, std::move(m.path)));
      continue;
    }
    taken[best] = true;
    moves.push_back(Line(AuditStatus::Moved, std::move(m.path)));
    moves.back().to = added[best].path;
  }
  for (size_t i = 0; i < added.size(); ++i)
    if (!taken[i]) r.lines.push_back(Line(AuditStatus::New, std::move(added[i].path)));
  // The sort must be stable: a file that became a directory has a Missing and a New line under one
  // path, and they stay in that order. Moves follow after all other lines, ordered by their old
  // path.
  std::stable_sort(r.lines.begin(), r.lines.end(), [](const AuditLine& a, const AuditLine& b) { return a.path < b.path; });
  for (AuditLine& m : moves) r.lines.push_back(std::move(m));
  return r;
}
