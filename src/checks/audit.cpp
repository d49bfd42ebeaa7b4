#include "checks/audit.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "cp437/cp437.h"

namespace {

std::string_view BaseName(std::string_view p) {
  const size_t cut = p.find_last_of("/\\");
  return cut == std::string_view::npos ? p : p.substr(cut + 1);
}

// The hash both sides have of one algorithm: its index in each, or false.
bool CommonHash(const AuditEntry& a, const AuditEntry& b, size_t& ia, size_t& ib) {
  for (ia = 0; ia < a.hashes.size(); ++ia)
    for (ib = 0; ib < b.hashes.size(); ++ib)
      if (a.hashes[ia].algorithm == b.hashes[ib].algorithm) return true;
  return false;
}

AuditLine Line(AuditStatus s, std::string path) {
  AuditLine l;
  l.status = s;
  l.path = std::move(path);
  return l;
}

bool SameTime(const AuditEntry& a, const AuditEntry& b) {
  if (a.mtime != kNoTime && b.mtime != kNoTime) return a.mtime == b.mtime;
  return a.date == b.date;
}

bool SameContent(const AuditEntry& a, const AuditEntry& b) {
  size_t ia, ib;
  return a.size == b.size && SameTime(a, b) &&
         (!CommonHash(a, b, ia, ib) || a.hashes[ia].digest == b.hashes[ib].digest);
}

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
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const AuditLine& l) { return l.status == s; }));
}

std::vector<AuditEntry> AuditEntries(const CatalogState& cat, CatEntryPtr volume, bool real, bool fresh,
                                     const std::unordered_set<uint32_t>& skipNodes) {
  std::vector<AuditEntry> out;
  const std::string_view volName = volume->Name.sv();
  for (CatEntryPtr node = volume->FirstChild; node; node = node->Next) {
    if (skipNodes.count(node.Index())) continue;
    std::string dir;
    if (real) {
      const EntryFacts* nf = FactsOf(cat, node);
      if (nf && nf->kind != EntryKind::Directory) continue;  // an archive's members
      if (nf && !nf->name.empty()) dir = nf->name + "/";
    } else {
      std::string_view p = CommentText(*node);
      if (!fresh && p.substr(0, volName.size()) == volName) p.remove_prefix(volName.size());
      AppendCp437AsUtf8(dir, p);
      dir += '\\';
    }
    for (CatEntryPtr e = node->FirstChild; e; e = e->Next) {
      if (IsMarkedDeleted(*e) || (e->Attr & kAttrVolume)) continue;
      AuditEntry a;
      a.entry = e.Index();
      const EntryFacts* f = FactsOf(cat, e);
      a.path = dir;
      if (real && f && !f->name.empty()) a.path += f->name;
      else AppendCp437AsUtf8(a.path, e->Name.sv());
      a.dir = (e->Attr & kAttrDirectory) != 0;
      a.size = a.dir ? -1 : ExactSize(cat, e);
      a.date = e->Date;
      if (real && f) {
        a.mtime = f->mtime;
        a.hashes = f->hashes;
      }
      out.push_back(std::move(a));
    }
  }
  return out;
}

AuditReport CompareVolumes(std::vector<AuditEntry> catalog, std::vector<AuditEntry> medium) {
  AuditReport r;
  r.checked = medium.size();
  auto byPath = [](const AuditEntry& a, const AuditEntry& b) { return a.path < b.path; };
  std::sort(catalog.begin(), catalog.end(), byPath);
  std::sort(medium.begin(), medium.end(), byPath);
  std::vector<const AuditEntry*> missing, added;
  size_t i = 0, j = 0;
  while (i < catalog.size() || j < medium.size()) {
    if (j == medium.size() || (i < catalog.size() && catalog[i].path < medium[j].path)) {
      missing.push_back(&catalog[i++]);
      continue;
    }
    if (i == catalog.size() || medium[j].path < catalog[i].path) {
      added.push_back(&medium[j++]);
      continue;
    }
    const AuditEntry& c = catalog[i++];
    const AuditEntry& m = medium[j++];
    if (m.unreadable) {
      r.lines.push_back(Line(AuditStatus::Unreadable, m.path));
      r.lines.back().error = m.error;
      continue;
    }
    if (c.dir || m.dir) {
      if (c.dir != m.dir) {
        r.lines.push_back(Line(AuditStatus::Missing, c.path));
        r.lines.push_back(Line(AuditStatus::New, m.path));
      }
      continue;
    }
    AuditLine l = Line(AuditStatus::Changed, m.path);
    l.size = c.size != m.size;
    l.oldSize = c.size;
    l.newSize = m.size;
    l.time = !SameTime(c, m);
    l.datesOnly = c.mtime == kNoTime || m.mtime == kNoTime;
    l.oldTime = l.datesOnly ? c.date : c.mtime;
    l.newTime = l.datesOnly ? m.date : m.mtime;
    size_t ia, ib;
    if (CommonHash(c, m, ia, ib) && c.hashes[ia].digest != m.hashes[ib].digest) {
      l.hash = true;
      l.algorithm = c.hashes[ia].algorithm;
      l.oldHash = c.hashes[ia].digest;
      l.newHash = m.hashes[ib].digest;
    }
    if (l.size || l.time || l.hash) r.lines.push_back(std::move(l));
  }

  // Moves: a missing file and a new one of the same content, the same name
  // preferred.
  std::multimap<std::pair<int64_t, int64_t>, const AuditEntry*> candidates;
  auto when = [](const AuditEntry& a) { return a.mtime != kNoTime ? a.mtime : int64_t(a.date); };
  for (const AuditEntry* a : added)
    if (!a->dir && !a->unreadable) candidates.emplace(std::make_pair(a->size, when(*a)), a);
  std::unordered_set<const AuditEntry*> taken;
  std::vector<AuditLine> moves;
  std::vector<const AuditEntry*> stillMissing;
  for (const AuditEntry* m : missing) {
    const AuditEntry* best = nullptr;
    if (!m->dir) {
      auto [from, to] = candidates.equal_range({m->size, when(*m)});
      for (auto it = from; it != to; ++it) {
        const AuditEntry* a = it->second;
        if (taken.count(a) || !SameContent(*m, *a)) continue;
        if (!best || (BaseName(a->path) == BaseName(m->path) && BaseName(best->path) != BaseName(m->path))) best = a;
      }
    }
    if (!best) {
      stillMissing.push_back(m);
      continue;
    }
    taken.insert(best);
    moves.push_back(Line(AuditStatus::Moved, m->path));
    moves.back().to = best->path;
  }
  for (const AuditEntry* m : stillMissing) r.lines.push_back(Line(AuditStatus::Missing, m->path));
  for (const AuditEntry* a : added) {
    if (taken.count(a)) continue;
    if (a->unreadable) {
      r.lines.push_back(Line(AuditStatus::Unreadable, a->path));
      r.lines.back().error = a->error;
    }
    r.lines.push_back(Line(AuditStatus::New, a->path));
  }
  std::stable_sort(r.lines.begin(), r.lines.end(), [](const AuditLine& a, const AuditLine& b) { return a.path < b.path; });
  for (AuditLine& m : moves) r.lines.push_back(std::move(m));
  return r;
}
