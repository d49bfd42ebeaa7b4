#include "catalog/real_names.h"

#include "catalog/facts.h"
#include "cp437/cp437.h"
#include "cp437/text.h"

namespace {

// The stem of a long name as an 8.3 name would begin: in upper case, the
// characters 8.3 names cannot hold as "_", and blanks and dots left out
// (as FAT long names are shortened) or made "_" (as CD names are).
std::string ShortStem(std::string_view stem, bool keepGaps) {
  static constexpr std::string_view kAllowed = "!#$%&'()-@^_`{}~";
  std::string r;
  for (char c : AsciiUpper(stem)) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (c == ' ' || c == '.') {
      if (keepGaps) r.push_back('_');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || b >= 0x80 ||
               kAllowed.find(c) != std::string_view::npos) {
      r.push_back(c);
    } else {
      r.push_back('_');
    }
  }
  return r;
}

}  // namespace

bool LooksLikeRealName(std::string_view comment, std::string_view shortName) {
  if (comment.empty() || AsciiUpper(comment) == AsciiUpper(shortName)) return false;
  auto split = [](std::string_view n, std::string_view& stem, std::string_view& ext) {
    const size_t dot = n.rfind('.');
    stem = dot == std::string_view::npos ? n : n.substr(0, dot);
    ext = dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
  };
  std::string_view sStem, sExt, cStem, cExt;
  split(shortName, sStem, sExt);
  split(comment, cStem, cExt);
  if (AsciiUpper(sExt) != ShortStem(cExt, false).substr(0, 3)) return false;
  const std::string want = AsciiUpper(sStem.substr(0, sStem.find('~')));
  if (want.empty()) return false;
  for (bool gaps : {false, true})
    if (ShortStem(cStem, gaps).compare(0, want.size(), want) == 0) return true;
  return false;
}

std::string RealNameOf(const CatalogState& cat, CatEntryPtr e) {
  const EntryFacts* f = FactsOf(cat, e);
  std::string out;
  std::string_view name = e->Name.sv();
  if (e->Parent && e->Parent == cat.Root) {
    if (f) return f->name;
    if (!name.empty() && name.back() == ':') name.remove_suffix(1);
    AppendCp437AsUtf8(out, name);
    return out;
  }
  if (f && !f->name.empty()) return f->name;
  return TreeRealName(*e);
}

std::string TreeRealName(const CatEntry& e) {
  std::string out;
  const std::string_view name = e.Name.sv();
  if (e.Comment && LooksLikeRealName(e.Comment->sv(), name)) AppendCp437AsUtf8(out, e.Comment->sv());
  else AppendCp437AsUtf8(out, name);
  return out;
}

std::string RealPaths::Of(CatEntryPtr node) {
  if (const EntryFacts* f = FactsOf(cat, node)) return f->name;
  auto done = found_.find(node.Index());
  if (done != found_.end()) return done->second;
  const CatEntryPtr volume = node->Parent;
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
    if (above != byPath_.end()) real = Of(above->second);
    if (!real.empty()) real += '/';
    if (entry) real += RealNameOf(cat, entry);
    else AppendCp437AsUtf8(real, last);
  }
  return found_[node.Index()] = real;
}

std::unordered_set<uint32_t> ArchiveNodes(CatEntryPtr volume) {
  std::unordered_set<uint32_t> archives;
  std::unordered_map<std::string_view, CatEntryPtr> nodes;
  bool allKnown = true;
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next) {
    nodes.emplace(CommentText(*d), d);
    if (const EntryFacts* f = FactsInMemory(d)) {
      if (f->kind == EntryKind::Archive) archives.insert(d.Index());
    } else {
      allKnown = false;
    }
  }
  if (allKnown) return archives;
  // 0 not yet looked at, 1 a folder, 2 an archive's.
  std::unordered_map<uint32_t, int> seen;
  const size_t volLen = volume->Name.len;
  auto isArchive = [&](auto& self, CatEntryPtr d) -> bool {
    int& s = seen[d.Index()];
    if (s) return s == 2;
    s = 1;
    bool archive = false;
    if (const EntryFacts* f = FactsInMemory(d)) {
      archive = f->kind == EntryKind::Archive;
    } else {
      const std::string_view path = CommentText(*d);
      const size_t cut = path.rfind('\\');
      auto above = cut == std::string_view::npos || cut < volLen ? nodes.end() : nodes.find(path.substr(0, cut));
      if (above != nodes.end() && above->second != d) {
        const std::string_view last = path.substr(cut + 1);
        for (CatEntryPtr e = above->second->FirstChild; e; e = e->Next)
          if (e->Name.sv() == last) {
            archive = !(e->Attr & kAttrDirectory) || self(self, above->second);
            break;
          }
      }
    }
    seen[d.Index()] = archive ? 2 : 1;
    return archive;
  };
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next)
    if (isArchive(isArchive, d)) archives.insert(d.Index());
  return archives;
}
