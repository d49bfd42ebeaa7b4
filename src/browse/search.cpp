// Find and Next-find: a forward scan of one level's list by file-name mask,
// comment text or free space, never wrapping round.
#include "browse/search.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "term/keyboard.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/editline.h"
#include "ui/primitives.h"

namespace {

void WaitForEsc(Kivol& k) { ReadChoice(k, ""); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether an edit ended with ESC (the editor then leaves the ESC character).
bool Cancelled(const Kivol& k) { return k.ui.EditExitKey == 27; }

// Whether text occurs in the comment once the comment is upper-cased.
bool CommentHolds(std::string_view comment, std::string_view text) {
  // Only the first 80 bytes are searched, as many as ReadEntriesAt takes in for a comment. Bytes
  // outside a-z are compared as they stand.
  char up[80];
  size_t n = comment.size() < sizeof up ? comment.size() : sizeof up;
  for (size_t i = 0; i < n; ++i) {
    char c = comment[i];
    up[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return std::string_view(up, n).find(text) != std::string_view::npos;
}

}  // namespace

bool EntryMatches(const CatEntry& e, char kind, const SearchMask& mask, double wanted) {
  switch (kind) {
    case 'F':
      return mask.Matches(e.Name.sv());
    case 'C':
      return CommentMatches(static_cast<bool>(e.Comment), CommentText(e), mask);
    case 'S':
      return SpaceMatches(e.Attr, e.Size, wanted);
    default:
      return false;
  }
}

bool CommentMatches(bool hasComment, std::string_view comment, const SearchMask& mask) {
  // An empty text is found in any string, so without the empty test it would hit every entry that
  // has a comment.
  return hasComment && !mask.text.empty() && CommentHolds(comment, mask.text);
}

bool SpaceMatches(uint8_t attr, double size, double wanted) {
  // Either bit is enough. The limit itself fails: with wanted 1000, a size of 1000 is refused and
  // 1001 passes.
  return (attr & (kAttrDirectory | kAttrVolume)) != 0 && size > wanted;
}

template <class C>
BasicSearchMask<C>::BasicSearchMask(std::basic_string_view<C> t) : text(t) {
  size_t from = 0;
  // The loop runs one step past the text to close the last segment, so segments is never empty,
  // which front() and back() in Matches rely on: "A*B" gives "A" and "B", "*" gives two empty
  // segments, an empty mask gives one.
  for (size_t i = 0; i <= t.size(); ++i)
    if (i == t.size() || t[i] == '*') {
      segments.push_back(t.substr(from, i - from));
      from = i + 1;
    }
}

namespace {
template <class C>
bool SegmentAt(std::basic_string_view<C> seg, std::basic_string_view<C> name, size_t at) {
  // There is no bounds test here: the caller must have checked that at + seg.size() stays within
  // name.
  for (size_t i = 0; i < seg.size(); ++i)
    if (seg[i] != '?' && seg[i] != name[at + i]) return false;
  return true;
}
}  // namespace

// Between the stars the mask falls into segments; each middle segment is
// taken at its leftmost place, which leaves every later "*" the most room;
// the last one must end the name.
template <class C>
bool BasicSearchMask<C>::Matches(std::basic_string_view<C> name) const {
  const size_t len = name.size();
  // This test is literal: "READ" matches "README.TXT", but a "?" equals only itself here. An empty
  // mask matches every name.
  if (text.size() <= len) {
    size_t i = 0;
    while (i < text.size() && text[i] == name[i]) ++i;
    if (i == text.size()) return true;
  }
  const std::basic_string_view<C> first = segments.front();
  if (first.size() > len || !SegmentAt(first, name, 0)) return false;
  // Without a star the lengths must agree: "R?AD" takes "READ" but not "README".
  if (segments.size() == 1) return first.size() == len;
  size_t pos = first.size();
  for (size_t s = 1; s + 1 < segments.size(); ++s) {
    if (pos >= len) return false;  // a "*" reached with nothing left
    // With "A*B*C" on "AXBBC", "B" is tried at 1 and found at 2, pos becomes 3, and "C" then fits
    // the last place. An empty segment from "**" fits at once and leaves pos alone.
    const std::basic_string_view<C> seg = segments[s];
    while (pos + seg.size() <= len && !SegmentAt(seg, name, pos)) ++pos;
    if (pos + seg.size() > len) return false;
    pos += seg.size();
  }
  const std::basic_string_view<C> last = segments.back();
  // The last segment may not overlap what is already used: "AB*BC" fails on "ABC", where one
  // character is left after "AB". "A*" fails on "A", since its star has nothing to stand for.
  if (pos >= len || last.size() > len - pos) return false;
  return SegmentAt(last, name, len - last.size());
}

// The template bodies are in this file only, so another character type needs its own line here to
// link.
template struct BasicSearchMask<char>;
template struct BasicSearchMask<char32_t>;

// The form is checked by hand because strtod alone would also take "0x10", "inf" or a number with
// text after it. ".5" and "1." are refused, and value is written only on success.
bool ParseFreeSpace(std::string_view text, double& value) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  const size_t start = i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = i;
  while (i < n && IsDigit(text[i])) ++i;
  if (i == digits) return false;
  if (i < n && text[i] == '.') {
    size_t frac = ++i;
    while (i < n && IsDigit(text[i])) ++i;
    if (i == frac) return false;
  }
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp = i;
    while (i < n && IsDigit(text[i])) ++i;
    if (i == exp) return false;
  }
  if (i != n) return false;
  std::string number(text.substr(start));
  double v = std::strtod(number.c_str(), nullptr);
  if (!std::isfinite(v)) return false;  // beyond any real amount of space
  value = v;
  return true;
}

int SearchList(Kivol& k, const EntryList& list, int start, char kind) { return SearchList(k, list, start, kind, {}); }

int SearchList(Kivol& k, const EntryList& list, int start, char kind,
               const std::function<bool(CatEntryPtr)>& matches) {
  BrowseState& v = k.view;
  v.SearchKind = kind;
  int p = start;
  if (v.SearchText.empty() && v.FreeSpaceText.empty()) return p;
  if (kind == 'S') v.SearchText = v.FreeSpaceText;

  const char* what = kind == 'F'   ? "searching filenames for: "
                     : kind == 'S' ? "searching for free space above: "
                                   : "searching comments for: ";
  WriteMenuLine(k, 1, 23, what + v.SearchText);
  WriteMenuLine(k, 1, 24, "");
  // FindDialog sets the kind to 0 after an invalid amount, so a Next-find after that ends here
  // with the position unchanged.
  if (kind != 'F' && kind != 'C' && kind != 'S') return p;

  const int n = list.Count();
  // The mask only views v.SearchText, so that string must not change until the scan is over.
  const SearchMask mask(v.SearchText);
  auto hit = [&](CatEntryPtr e) { return matches ? matches(e) : EntryMatches(*e, kind, mask, v.FreeSpaceWanted); };
  // Stepping before testing skips the entry at start, so Next-find moves on from its last hit, and
  // a start of 0 tests entry 1 first. Once p passes n, At is not called, so an empty list goes
  // straight to the message.
  do ++p;
  while (p <= n && !hit(list.At(p)));

  if (p > n) {
    std::string message = v.SearchText;
    if (kind == 'S') {
      char amount[400];
      std::snprintf(amount, sizeof amount, "%8.0f", v.FreeSpaceWanted);
      message = std::string("Entry with greater than ") + amount + " bytes free ";
    }
    WriteMenuLine(k, 1, 23, message + " not found.");
    WriteMenuLine(k, 54, 24, "press <ESC> to continue");
    FlushKeyboard(k.term);
    WaitForEsc(k);
    p = start;
  }
  return p;
}

int FindDialog(Kivol& k, const EntryList& list, int position) {
  BrowseState& v = k.view;
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 1, 23, "search Filenames Comments or Size : ");
  const unsigned char key = ReadChoice(k, "FCS");
  if (key == 27) return position;

  if (key == 'F' || key == 'C') {
    WriteMenuLine(k, 1, 24, "enter search string: ");
    std::string text;
    EditLine(k, text, 39);
    if (Cancelled(k)) return position;  // ESC in the field: no search
    // CommentHolds upper-cases only the comment, so the wanted text has to be upper-cased here.
    v.SearchText = UpperCase(text);
    return SearchList(k, list, 0, static_cast<char>(key));
  }

  WriteMenuLine(k, 1, 24, "enter Free Space required: ");
  std::string text;
  EditLine(k, text, 10);
  if (Cancelled(k)) return position;
  v.FreeSpaceText = text;
  if (ParseFreeSpace(text, v.FreeSpaceWanted)) return SearchList(k, list, 0, 'S');

  v.FreeSpaceWanted = 0;
  WriteMenuLine(k, 1, 23, "Invalid free space entry");
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 55, 24, "press <ESC> to continue");
  WaitForEsc(k);
  v.SearchKind = 0;
  return 0;
}
