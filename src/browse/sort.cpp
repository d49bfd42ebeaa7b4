// Sort: reorders one View level's list by name, extension, path, date or
// size. The Shell sort with halving gaps is kept exactly as it has always
// been, since it decides where entries with equal keys end up; its
// comparisons run on keys worked out once per entry before the sort.
#include "browse/sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>

#include "catalog/real_names.h"
#include "levels/columns.h"
#include "levels/filter.h"
#include "term/keyboard.h"
#include "term/layers.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/editline.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {

// A text of up to 12 bytes as two words that compare like the text: bytes
// big-endian, zero-padded, the length last (so a beginning sorts first).
void PackName(std::string_view s, uint64_t& hi, uint64_t& lo) {
  unsigned char b[16] = {};
  if (!s.empty()) std::memcpy(b, s.data(), s.size() > 12 ? 12 : s.size());
  b[12] = static_cast<unsigned char>(s.size());
  hi = lo = 0;
  for (int i = 0; i < 8; ++i) hi = hi << 8 | b[i];
  for (int i = 8; i < 16; ++i) lo = lo << 8 | b[i];
}

// The part of a name from its first "." on, at most 4 characters.
std::string_view ExtensionKey(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot, 4);
}

// A real number as a word with the same order (whole byte counts; -0 is 0).
uint64_t PackSize(double d) {
  if (d == 0) d = 0;
  uint64_t u = std::bit_cast<uint64_t>(d);
  return (u & 0x8000000000000000ULL) ? ~u : u | 0x8000000000000000ULL;
}

std::string_view ParentPath(const CatEntry& e) {
  return e.Parent ? CommentText(*e.Parent) : std::string_view{};
}

// Compares the texts a1+a2 and b1+b2 without joining them.
int CompareJoined(std::string_view a1, std::string_view a2, std::string_view b1,
                  std::string_view b2) {
  size_t la = a1.size() + a2.size(), lb = b1.size() + b2.size();
  size_t i = 0, n = la < lb ? la : lb;
  while (i < n) {
    std::string_view as = i < a1.size() ? a1.substr(i) : a2.substr(i - a1.size());
    std::string_view bs = i < b1.size() ? b1.substr(i) : b2.substr(i - b1.size());
    size_t run = std::min({as.size(), bs.size(), n - i});
    int c = std::memcmp(as.data(), bs.data(), run);
    if (c != 0) return c < 0 ? -1 : 1;
    i += run;
  }
  return la < lb ? -1 : (la > lb ? 1 : 0);
}

// The whole comparison key of an entry for one field, tie-break included,
// as three words compared in order (path keys are compared joined).
struct FieldKey {
  uint64_t a = 0, b = 0, c = 0;
};
inline bool Greater(const FieldKey& x, const FieldKey& y) {
  if (x.a != y.a) return x.a > y.a;
  if (x.b != y.b) return x.b > y.b;
  return x.c > y.c;
}

FieldKey MakeKey(const CatEntry& e, char field) {
  FieldKey key;
  std::string_view name = e.Name.sv();
  switch (field) {
    case 'F':
      PackName(name, key.a, key.b);
      break;
    case 'E': {
      uint64_t hi, lo;
      PackName(ExtensionKey(name), hi, lo);
      // At most 4 bytes: they fill the top of hi; the length comes last.
      key.a = hi | ((lo >> 24) & 0xFF);
      PackName(name, key.b, key.c);
      break;
    }
    case 'D':
      // The date word unsigned, as its parts read it: years from 2044 come
      // after 2043, not before 1980.
      key.a = static_cast<uint16_t>(e.Date);
      PackName(name, key.b, key.c);
      break;
    case 'S':
      key.a = PackSize(e.Size);
      PackName(name, key.b, key.c);
      break;
    default:
      break;  // no such field: every entry compares equal
  }
  return key;
}

// An entry with the rank of its whole key among the list's keys: equal keys
// share a rank, so comparing ranks is comparing keys.
struct Item {
  uint32_t rank;
  CatEntryPtr e;
};

// The ranks of n keys, given their three-way comparison.
template <class Compare>
void RankKeys(std::vector<Item>& items, Compare cmp) {
  const size_t n = items.size();
  std::vector<uint32_t> byKey(n);
  std::iota(byKey.begin(), byKey.end(), 0u);
  std::sort(byKey.begin(), byKey.end(), [&](uint32_t x, uint32_t y) { return cmp(x, y) < 0; });
  uint32_t rank = 0;
  for (size_t r = 0; r < n; ++r) {
    if (r > 0 && cmp(byKey[r - 1], byKey[r]) != 0) ++rank;
    items[byKey[r]].rank = rank;
  }
}

// The Shell sort with halving gaps, positions 0..n-1.
template <bool Descending>
void ShellSort(std::vector<Item>& v) {
  const long n = static_cast<long>(v.size());
  auto after = [&](long x, long y) {
    return Descending ? v[y].rank > v[x].rank : v[x].rank > v[y].rank;
  };
  for (long gap = n / 2; gap > 0; gap /= 2) {
    for (long i = 0; i < n - gap; ++i) {
      if (!after(i, i + gap)) continue;
      long j = i;
      do {
        std::swap(v[j], v[j + gap]);
        j -= gap;
      } while (j >= 0 && after(j, j + gap));
    }
  }
}

}  // namespace

bool ComesAfter(Kivol& k, CatEntryPtr x, char order, CatEntryPtr y, char field) {
  if (order == 'D') std::swap(x, y);
  if (field == 'P')
    return CompareJoined(ParentPath(*x), x->Name.sv(), ParentPath(*y), y->Name.sv()) > 0;
  return Greater(MakeKey(*x, field), MakeKey(*y, field));
}

void SortList(Kivol& k, EntryList& list, char field, char order) {
  const size_t n = list.entries.size();
  if (n < 2) return;
  std::vector<Item> items(n);
  for (size_t i = 0; i < n; ++i) items[i].e = list.entries[i];
  if (ModernScreen(k.term.scr) && (field == 'F' || field == 'E' || field == 'P')) {
    // The modern screen sorts what it shows: the real names (and real
    // paths), small letters and capitals alike.
    RealPaths paths(k.cat);
    std::vector<std::string> keys(n);
    for (size_t i = 0; i < n; ++i) {
      if (field == 'F') {
        AppendFoldedRealName(keys[i], k.cat, items[i].e);
        continue;
      }
      std::string name;
      AppendFoldedRealName(name, k.cat, items[i].e);
      if (field == 'E') {
        const size_t dot = name.rfind('.');
        keys[i] = (dot == std::string::npos ? std::string() : name.substr(dot)) + '\x01' + name;
      } else {
        std::string volume, path;
        PlaceOf(k.cat, paths, items[i].e->Parent, volume, path);
        keys[i] = FoldUtf8(volume) + '\x01' + FoldUtf8(path) + '\x01' + name;
      }
    }
    RankKeys(items, [&](uint32_t x, uint32_t y) { return keys[x].compare(keys[y]); });
  } else if (field == 'P') {
    struct PathKey {
      std::string_view path, name;
    };
    std::vector<PathKey> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = {ParentPath(*items[i].e), items[i].e->Name.sv()};
    RankKeys(items, [&](uint32_t x, uint32_t y) {
      return CompareJoined(keys[x].path, keys[x].name, keys[y].path, keys[y].name);
    });
  } else {
    std::vector<FieldKey> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = MakeKey(*items[i].e, field);
    RankKeys(items, [&](uint32_t x, uint32_t y) {
      return Greater(keys[x], keys[y]) ? 1 : Greater(keys[y], keys[x]) ? -1 : 0;
    });
  }
  if (order == 'D') ShellSort<true>(items);
  else ShellSort<false>(items);
  for (size_t i = 0; i < n; ++i) list.entries[i] = items[i].e;
}

namespace {

void WriteAt(Kivol& k, int col, int row, std::string_view text) {
  MoveCursor(k.term, col, row);
  WriteText(k.term, text);
}

}  // namespace

void SortDialog(Kivol& k, EntryList& list) {
  // The box: columns 39-70, rows 15-21, single-line frame.
  const int win = WindowAttr(k);
  auto row = [](char left, char fill, char right, std::string_view inside = {}) {
    std::string r(32, fill);
    r.front() = left;
    r.back() = right;
    r.replace(1, inside.size(), inside);
    return r;
  };
  std::string top = row('\xDA', '\xC4', '\xBF');
  top.replace(13, 6, " Sort ");
  FastWrite(k, 15, 39, win, top);
  FastWrite(k, 16, 39, win, row('\xB3', ' ', '\xB3'));
  FastWrite(k, 17, 39, win, row('\xB3', ' ', '\xB3', " Sort on which field?"));
  for (int r = 18; r <= 20; ++r) FastWrite(k, r, 39, win, row('\xB3', ' ', '\xB3'));
  FastWrite(k, 21, 39, win, row('\xC0', '\xC4', '\xD9'));

  WriteMenuLine(k, 1, 23, "  Filename   Extension   Path   Date   Size");
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 65, 24, "<ESC> to exit");

  const unsigned char field = ReadChoice(k, "FEPDS");
  if (field != 27) {
    SetTextColor(k.term, Color(k, WindowText));
    SetTextBackground(k.term, Color(k, WindowBackground));
    const char* fieldName = field == 'F'   ? "Filename "
                            : field == 'E' ? "Extension"
                            : field == 'P' ? "Path     "
                            : field == 'D' ? "Date     "
                                           : "Size     ";
    WriteAt(k, 41, 17, std::string("Sort field: ") + fieldName);
    WriteAt(k, 41, 18, "Sort order? ");
    WriteMenuLine(k, 1, 23, "  Ascending  Descending");

    const unsigned char order = ReadChoice(k, "AD");
    MoveCursor(k.term, 1, 23);
    ClearToEndOfLine(k.term);
    if (order != 27) {
      SetTextColor(k.term, Color(k, WindowText));
      SetTextBackground(k.term, Color(k, WindowBackground));
      WriteAt(k, 41, 18, std::string("Sort order: ") + (order == 'A' ? "Ascending" : "Descending"));
      WriteMenuLine(k, 1, 23, "");
      WriteMenuLine(k, 1, 24, "");
      SetTextColor(k.term, Color(k, WindowText) + 128);
      SetTextBackground(k.term, Color(k, WindowBackground));
      WriteAt(k, 50, 20, "Sorting...");
      PresentNow(k.term);
      SortList(k, list, static_cast<char>(field), static_cast<char>(order));
      SetTextColor(k.term, Color(k, WindowText));  // the blink ends with the sort
    }
  }
  ClearArea(k, 39, 15, 80, 21, ScreenBackground);
}
