#include "catalog/real_names.h"

#include "catalog/facts.h"
#include "cp437/cp437.h"

namespace {

char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualUpper(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}

// The stem of a long name as an 8.3 name would begin, a character at a
// time: in upper case, the characters 8.3 names cannot hold as "_", and
// blanks and dots left out (as FAT long names are shortened) or made "_"
// (as CD names are).
struct ShortStem {
  std::string_view s;
  bool keepGaps;
  size_t i = 0;
  bool Next(char& out) {
    static constexpr std::string_view kAllowed = "!#$%&'()-@^_`{}~";
    while (i < s.size()) {
      const char c = Up(s[i++]);
      const uint8_t b = static_cast<uint8_t>(c);
      if (c == ' ' || c == '.') {
        if (!keepGaps) continue;
        out = '_';
      } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || b >= 0x80 ||
                 kAllowed.find(c) != std::string_view::npos) {
        out = c;
      } else {
        out = '_';
      }
      return true;
    }
    return false;
  }
};

}  // namespace

bool LooksLikeRealName(std::string_view comment, std::string_view shortName) {
  if (comment.empty() || EqualUpper(comment, shortName)) return false;
  auto split = [](std::string_view n, std::string_view& stem, std::string_view& ext) {
    const size_t dot = n.rfind('.');
    stem = dot == std::string_view::npos ? n : n.substr(0, dot);
    ext = dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
  };
  std::string_view sStem, sExt, cStem, cExt;
  split(shortName, sStem, sExt);
  split(comment, cStem, cExt);
  // The 8.3 extension is the first three characters of the long one's.
  // A character beyond ASCII is itself in an 8.3 name of a disk, "_" in
  // one made for a host or CD name.
  auto same = [](char longChar, char shortChar) {
    return longChar == Up(shortChar) || (static_cast<uint8_t>(longChar) >= 0x80 && shortChar == '_');
  };
  ShortStem ext{cExt, false};
  size_t n = 0;
  for (char c; n < 3 && ext.Next(c); ++n)
    if (n >= sExt.size() || !same(c, sExt[n])) return false;
  if (n != sExt.size()) return false;
  const std::string_view want = sStem.substr(0, sStem.find('~'));
  if (want.empty()) return false;
  for (bool gaps : {false, true}) {
    ShortStem stem{cStem, gaps};
    size_t i = 0;
    for (char c; i < want.size() && stem.Next(c) && same(c, want[i]);) ++i;
    if (i == want.size()) return true;
  }
  return false;
}

std::string_view RealNameInTree(const CatEntry& e) {
  std::string_view name = e.Name.sv();
  if (IsMarkedDeleted(e)) return name;
  if (e.Comment && LooksLikeRealName(e.Comment->sv(), name)) return e.Comment->sv();
  if ((e.Attr & kAttrVolume) && !name.empty() && name.back() == ':') name.remove_suffix(1);
  return name;
}

std::string RealNameOf(const CatalogState& cat, CatEntryPtr e) {
  if (!IsMarkedDeleted(*e))
    if (const EntryFacts* f = FactsOf(cat, e); f && !f->name.empty()) return f->name;
  std::string out;
  AppendCp437AsUtf8(out, RealNameInTree(*e));
  return out;
}

std::string RealPaths::Of(CatEntryPtr node) {
  if (const EntryFacts* f = FactsOf(cat, node)) return f->name;
  auto done = found_.find(node.Index());
  if (done != found_.end()) return done->second;
  const CatEntryPtr volume = node->Parent;
  if (!volume) return {};
  if (volume != volume_) {
    volume_ = volume;
    byPath_.clear();
    for (CatEntryPtr d = volume->FirstChild; d; d = d->Next) byPath_.emplace(CommentText(*d), d);
  }
  // "VOL:\A\B": the node of "VOL:\A" holds the entry B.
  const std::string_view path = CommentText(*node);
  const size_t cut = path.rfind('\\');
  std::string real;
  if (cut != std::string_view::npos && cut >= volume->Name.len) {
    const std::string_view last = path.substr(cut + 1);
    auto above = byPath_.find(path.substr(0, cut));
    CatEntryPtr entry = above == byPath_.end() ? CatEntryPtr() : FindChild(last, above->second);
    if (above != byPath_.end() && above->second != node) real = Of(above->second);
    if (!real.empty()) real += '/';
    if (entry) real += RealNameOf(cat, entry);
    else AppendCp437AsUtf8(real, last);
  }
  return found_[node.Index()] = real;
}

std::unordered_set<uint32_t> ArchiveNodes(CatEntryPtr volume) {
  std::unordered_set<uint32_t> archives;
  std::unordered_map<std::string_view, CatEntryPtr> nodes;
  bool allKnown = true, anyCut = false;
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next) {
    nodes.emplace(CommentText(*d), d);
    anyCut = anyCut || IsCutPathText(CommentText(*d));
    if (const EntryFacts* f = FactsInMemory(d)) {
      if (f->kind == EntryKind::Archive) archives.insert(d.Index());
    } else {
      allKnown = false;
    }
  }
  if (allKnown) return archives;
  // A cut text names no node above it: such a node is found from the entry
  // naming it in the node above, whose text with the entry's name is cut.
  struct Above {
    CatEntryPtr node, entry;
  };
  std::unordered_map<uint32_t, Above> cutAbove;
  for (CatEntryPtr d = volume->FirstChild; d && anyCut; d = d->Next) {
    const std::string_view path = CommentText(*d);
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next) {
      if (path.size() + 1 + e->Name.len <= 80) continue;
      auto node = nodes.find(ChildPathText(path, e->Name.sv()));
      if (node != nodes.end()) cutAbove[node->second.Index()] = {d, e};
    }
  }
  // The node above d and d's entry in it, none for the starting directory.
  const size_t volLen = volume->Name.len;
  auto aboveOf = [&](CatEntryPtr d) -> Above {
    const std::string_view path = CommentText(*d);
    if (IsCutPathText(path)) {
      auto it = cutAbove.find(d.Index());
      return it == cutAbove.end() ? Above{} : it->second;
    }
    const size_t cut = path.rfind('\\');
    auto above = cut == std::string_view::npos || cut < volLen ? nodes.end() : nodes.find(path.substr(0, cut));
    if (above == nodes.end() || above->second == d) return {};
    const std::string_view last = path.substr(cut + 1);
    for (CatEntryPtr e = above->second->FirstChild; e; e = e->Next)
      if (e->Name.sv() == last) return {above->second, e};
    return {};
  };
  // 0 not yet looked at, 1 a folder, 2 an archive's.
  std::unordered_map<uint32_t, int> seen;
  auto isArchive = [&](auto& self, CatEntryPtr d) -> bool {
    int& s = seen[d.Index()];
    if (s) return s == 2;
    s = 1;
    bool archive = false;
    if (const EntryFacts* f = FactsInMemory(d)) {
      archive = f->kind == EntryKind::Archive;
    } else if (const Above a = aboveOf(d); a.entry) {
      archive = !(a.entry->Attr & kAttrDirectory) || self(self, a.node);
    }
    seen[d.Index()] = archive ? 2 : 1;
    return archive;
  };
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next)
    if (isArchive(isArchive, d)) archives.insert(d.Index());
  return archives;
}
