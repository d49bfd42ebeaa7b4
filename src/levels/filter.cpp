#include "levels/filter.h"

#include <locale.h>
#include <string.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "catalog/facts.h"
#include "catalog/real_names.h"
#include "cp437/cp437.h"

namespace {

locale_t Utf8Locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t SmallOfLibrary(char32_t c) {
  const locale_t loc = Utf8Locale();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

char32_t Small(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  // The Basic Multilingual Plane, where nearly every name's letters are,
  // from a table: the library's answer costs a call each time.
  static const std::vector<char16_t> bmp = [] {
    std::vector<char16_t> t(0x10000);
    for (char32_t u = 0; u < 0x10000; ++u) {
      const char32_t s = SmallOfLibrary(u);
      t[u] = static_cast<char16_t>(s < 0xFFFF ? s : 0xFFFF);  // FFFF: asked again
    }
    return t;
  }();
  if (c < 0xFFFF && bmp[c] != 0xFFFF) return bmp[c];
  return SmallOfLibrary(c);
}

// Small letters for capitals as the C library knows them in Unicode, where
// code page 437 has both (so Ä finds ä, Σ finds σ, É finds é).
const std::array<uint8_t, 256>& FoldTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    const locale_t loc = Utf8Locale();
    for (int b = 0; b < 256; ++b) {
      t[b] = static_cast<uint8_t>(b);
      if (b >= 'A' && b <= 'Z') t[b] = static_cast<uint8_t>(b - 'A' + 'a');
      if (b < 0x80 || !loc) continue;
      const int small = UnicodeToCp437(static_cast<char32_t>(towlower_l(static_cast<wint_t>(Cp437ToUnicode(static_cast<uint8_t>(b))), loc)));
      if (small >= 0x80) t[b] = static_cast<uint8_t>(small);
    }
    t['\n'] = '?';  // the index's own separator
    return t;
  }();
  return table;
}

void AppendFolded(std::string& out, std::string_view text) {
  const auto& t = FoldTable();
  const size_t at = out.size();
  out.resize(at + text.size() + 1);
  char* to = &out[at];
  for (char c : text) *to++ = static_cast<char>(t[static_cast<uint8_t>(c)]);
  *to = '\n';
}

bool Holds(std::string_view record, std::string_view needle) {
  return memmem(record.data(), record.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace

uint8_t FoldByte(uint8_t b) { return FoldTable()[b]; }

namespace {

// UTF-8 text folded onto the end of out; ASCII, most of any name, a byte at
// a time.
void AppendFoldedUtf8(std::string& out, std::string_view utf8) {
  // Up to the first character beyond ASCII through the table, into place.
  const auto& t = FoldTable();
  const size_t at = out.size();
  out.append(utf8);
  char* to = &out[at];
  size_t i = 0;
  for (; i < utf8.size() && static_cast<uint8_t>(to[i]) < 0x80; ++i) to[i] = static_cast<char>(t[static_cast<uint8_t>(to[i])]);
  if (i == utf8.size()) return;
  out.resize(at + i);
  for (; i < utf8.size();) {
    const uint8_t b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      out.push_back(b == '\n' ? '?' : static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b));
      ++i;
      continue;
    }
    char32_t c = 0;
    const size_t n = NextUtf8(utf8, i, c);
    if (!n) {
      out.push_back('?');
      ++i;
      continue;
    }
    // A character with no small letter (most beyond the alphabets) as it is.
    const char32_t small = Small(c);
    if (small == c) out.append(utf8.data() + i, n);
    else AppendUtf8(out, small);
    i += n;
  }
}

// Each byte of the code page as its glyph with small letters, in UTF-8.
const std::array<std::string, 256>& FoldedGlyphs() {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> g;
    for (int b = 0; b < 256; ++b) AppendUtf8(g[b], Small(Cp437ToUnicode(static_cast<uint8_t>(b))));
    return g;
  }();
  return glyphs;
}

void AppendFoldedCp437(std::string& out, std::string_view cp437) {
  const auto& glyphs = FoldedGlyphs();
  const auto& t = FoldTable();
  // Printable ASCII, all of most 8.3 names, through the table into place
  // (the code page's glyphs below 20h and at 7Fh are not ASCII).
  const size_t at = out.size();
  out.append(cp437);
  char* to = &out[at];
  size_t i = 0;
  auto plain = [](uint8_t b) { return b >= 0x20 && b < 0x7F; };
  for (; i < cp437.size() && plain(static_cast<uint8_t>(to[i])); ++i) to[i] = static_cast<char>(t[static_cast<uint8_t>(to[i])]);
  if (i == cp437.size()) return;
  out.resize(at + i);
  for (; i < cp437.size(); ++i) out += glyphs[static_cast<uint8_t>(cp437[i])];
}

}  // namespace

std::string FoldUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  AppendFoldedUtf8(out, utf8);
  return out;
}

void AppendFoldedRealName(std::string& out, const CatalogState& cat, CatEntryPtr e) {
  if (!IsMarkedDeleted(*e))
    if (const EntryFacts* f = FactsOf(cat, e); f && !f->name.empty()) {
      AppendFoldedUtf8(out, f->name);
      return;
    }
  AppendFoldedCp437(out, RealNameInTree(*e));
}

namespace {

// The real names of a list's entries as the catalog's file keeps them, asked
// a directory node at a time as the list comes to its entries, no facts made
// (FactsOf would make them for every entry: several times the whole search).
// A list mostly goes through a node's entries in the tree's order; a node's
// names are let go when the list has come to its last entry.
class ListNames {
 public:
  explicit ListNames(const CatalogState& cat) : cat_(cat) {}
  // The real name the file gives e ("" for none); false when it is to be
  // asked of FactsOf (facts in memory, an entry of no directory node, a
  // file that keeps none for the node).
  bool Find(CatEntryPtr e, std::string_view& name) {
    if (IsMarkedDeleted(*e) || FactsInMemory(e) || !e->Parent) return false;
    const CatEntryPtr parent = e->Parent;
    if (parent.Index() != lastParent_) {
      last_ = &nodes_[parent.Index()];
      lastParent_ = parent.Index();
    }
    Node& n = *last_;
    if (!n.asked) {
      n.asked = true;
      n.names = std::move(spare_);  // its room, cleared
      n.fromFile = RealNamesOfNode(cat_, parent, n.names);
      n.next = parent->FirstChild;
      n.nextAt = 0;
    }
    if (!n.fromFile) return false;
    const uint32_t at = PlaceOf(n, parent, e);
    name = n.names.Name(at);
    n.next = e->Next;
    n.nextAt = at + 1;
    if (!n.next) {  // its last entry: asked again should the list come back to it
      spare_ = std::move(n.names);
      n = Node{};
    }
    return true;
  }

 private:
  struct Node {
    bool asked = false, fromFile = false;
    NodeRealNames names;
    CatEntryPtr next;  // the entry after the one found last, and its place
    uint32_t nextAt = 0;
    std::unordered_map<uint32_t, uint32_t> places;  // every entry's, once the list leaves the tree's order
  };
  static uint32_t PlaceOf(Node& n, CatEntryPtr parent, CatEntryPtr e) {
    uint32_t at = n.nextAt;
    CatEntryPtr c = n.next;
    for (int step = 0; c && step < 16; ++step, c = c->Next, ++at)
      if (c == e) return at;
    if (n.places.empty()) {
      at = 0;
      for (c = parent->FirstChild; c; c = c->Next) n.places.emplace(c.Index(), at++);
    }
    return n.places.at(e.Index());
  }
  const CatalogState& cat_;
  std::unordered_map<uint32_t, Node> nodes_;
  NodeRealNames spare_;  // the names of a node done with, for the next one's
  uint32_t lastParent_ = 0;
  Node* last_ = nullptr;
};

}  // namespace

void MakeFilterIndex(FilterIndex& index, const CatalogState& cat, const EntryList& list) {
  if (index.made) return;
  index.text.clear();
  index.starts.clear();
  index.starts.reserve(list.entries.size() + 1);
  // Room enough for an 8.3 name and a real name of most lengths (what is
  // not written to is never given memory).
  index.text.reserve(list.entries.size() * (index.unicode ? 64 : 32));
  ListNames names(cat);
  for (CatEntryPtr p : list.entries) {
    index.starts.push_back(static_cast<uint32_t>(index.text.size()));
    const CatEntry& e = *p;
    if (index.unicode) {
      AppendFoldedCp437(index.text, e.Name.sv());
      index.text += '\n';
      std::string_view name;
      if (!names.Find(p, name)) AppendFoldedRealName(index.text, cat, p);
      else if (!name.empty()) AppendFoldedUtf8(index.text, name);
      else AppendFoldedCp437(index.text, RealNameInTree(e));
      index.text += '\n';
      continue;
    }
    AppendFolded(index.text, e.Name.sv());
    // The real name of a text catalog: the comment the long-name setting made.
    if (e.Comment && !IsMarkedDeleted(e) && LooksLikeRealName(e.Comment->sv(), e.Name.sv()))
      AppendFolded(index.text, e.Comment->sv());
  }
  index.starts.push_back(static_cast<uint32_t>(index.text.size()));
  index.made = true;
}

bool FoldedNeedle(const FilterIndex& index, std::string_view utf8, std::string& needle) {
  needle.clear();
  if (index.unicode) {
    needle = FoldUtf8(utf8);
    return true;
  }
  bool holdable = true;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const size_t n = NextUtf8(utf8, i, c);
    i += n ? n : 1;
    const int b = n ? UnicodeToCp437(c) : -1;
    if (b < 0x20 || b == 0x7F) holdable = false;
    else needle.push_back(static_cast<char>(FoldByte(static_cast<uint8_t>(b))));
  }
  return holdable;
}

std::vector<int> MatchingPositions(const FilterIndex& index, std::string_view needle,
                                   const std::vector<int>* within) {
  std::vector<int> out;
  const std::string_view text = index.text;
  auto record = [&](size_t i) {
    return text.substr(index.starts[i], index.starts[i + 1] - index.starts[i]);
  };
  if (within) {
    for (int pos : *within)
      if (Holds(record(static_cast<size_t>(pos - 1)), needle)) out.push_back(pos);
    return out;
  }
  const size_t entries = index.starts.empty() ? 0 : index.starts.size() - 1;
  if (needle.empty()) {
    for (size_t i = 0; i < entries; ++i) out.push_back(static_cast<int>(i + 1));
    return out;
  }
  // One search through the whole text: each find names its entry, and the
  // search goes on at the next entry.
  size_t from = 0;
  auto first = index.starts.begin();
  while (from < text.size()) {
    const void* hit = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    if (!hit) break;
    const uint32_t at = static_cast<uint32_t>(static_cast<const char*>(hit) - text.data());
    first = std::upper_bound(first, index.starts.end(), at);
    const size_t i = static_cast<size_t>(first - index.starts.begin()) - 1;
    out.push_back(static_cast<int>(i + 1));
    from = index.starts[i + 1];
  }
  return out;
}
