/*
 * Turns the options of a find into a FindQuery, runs that query over a catalog in memory or in a
 * database file, and puts the results in order. FindQueryOf fills the query and makes its masks
 * last, so it must succeed before a search. Both searches reduce each entry to a FindItem, a set
 * of views that lives only as long as the entry is being visited, and let Passes decide. What
 * passes is copied by FoundOf into a Found that owns its strings. SortFound then orders the list
 * and cuts it to the limit.
 */
#include "commands/found.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "catalog/real_names.h"
#include "cp437/cp437.h"
#include "cp437/text.h"

// Starts from empty lists, so a second call doesn't double the masks. The comment mask is made
// even from an empty text, because PassesTree dereferences it whenever a text catalog is searched
// by comment.
void FindQuery::MakeMasks() {
  names.clear();
  volumes.clear();
  for (const std::string& t : nameTexts) names.emplace_back(t);
  for (const std::string& t : volumeTexts) volumes.emplace_back(t);
  comment.emplace(commentText);
}

// Without facts an item has no real name, real path, size or time, so each of these tests would
// see blanks. Masks, the comment of a text catalog, free space, reversal and the limit work on the
// tree alone.
bool FindQuery::NeedsFacts() const {
  return real || path || minSize >= 0 || maxSize >= 0 || newer != kNoTime || older != kNoTime || byExt ||
         !sort.empty();
}

namespace {

// False for an empty list, so callers check for that first: no masks means no restriction.
bool AnyMatches(const std::vector<SearchMask>& masks, std::string_view name) {
  for (const SearchMask& m : masks)
    if (m.Matches(name)) return true;
  return false;
}

// The type "file" is what falls through to the end, and it takes archives and their members too.
bool WantedKind(const std::string& type, EntryKind kind) {
  if (type == "all") return true;
  if (type == "volume") return kind == EntryKind::Volume;
  if (type == "dir") return kind == EntryKind::Directory;
  return kind == EntryKind::File || kind == EntryKind::Archive || kind == EntryKind::Member;
}

// The extension of a real name, folded: what follows its last dot.
bool ExtensionIs(std::string_view name, const std::u32string& ext) {
  // A dot in first place doesn't start an extension: ".profile" has none, while "a.tar.gz" has
  // "gz".
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return FoldName(name.substr(dot + 1)) == ext;
}

}  // namespace

// The tests of what the tree holds itself.
bool PassesTree(const FindQuery& q, std::string_view shortName, std::string_view volumeShort, uint8_t attr,
                double treeSize, bool hasComment, std::string_view comment) {
  if (!shortName.empty() && static_cast<uint8_t>(shortName[0]) == 0xAF)
    return false;  // erased in a View that was written before it was left
  if (!q.volumes.empty() && !AnyMatches(q.volumes, volumeShort)) return false;
  if (!q.names.empty() && !AnyMatches(q.names, shortName)) return false;
  // Comments searched in full are left to Passes, since the tree's code page text is not what they
  // are compared with.
  if (q.byComment && !q.realComments && !CommentMatches(hasComment, comment, *q.comment)) return false;
  if (q.bySpace && !SpaceMatches(attr, treeSize, q.wanted)) return false;
  return true;
}

// Repeats the tree tests even for entries ForEachTreeEntry has already screened, because entries
// from a database reach this point without them.
bool Passes(const FindQuery& q, const FindItem& it) {
  if (!WantedKind(q.type, it.kind) ||
      !PassesTree(q, it.shortName, it.volumeShort, it.attr, it.treeSize, it.hasComment, it.comment))
    return false;
  // An empty search text is refused explicitly; find would otherwise report it at position 0 of
  // any comment and match them all.
  if (q.byComment && q.realComments &&
      (!it.hasComment || q.commentFolded.empty() ||
       FoldName(it.commentUtf8).find(q.commentFolded) == std::u32string::npos))
    return false;
  if (q.real && !q.real->Matches(it.realName)) return false;
  // The glob is held against the directory alone, with a slash put in front: "DOS/UTIL" is tested
  // as "/DOS/UTIL", and an entry at the top of its volume as "/".
  if (q.path) {
    if (it.kind == EntryKind::Volume) return false;
    std::string p = "/";
    p += it.dirPath;
    if (!q.path->Matches(p)) return false;
  }
  // Both bounds are inclusive, so a minimum of 700 keeps an entry of 700 bytes. As soon as either
  // bound is set, volumes and entries of unknown size drop out.
  if ((q.minSize >= 0 || q.maxSize >= 0) &&
      (it.kind == EntryKind::Volume || it.size < 0 || (q.minSize >= 0 && it.size < q.minSize) ||
       (q.maxSize >= 0 && it.size > q.maxSize)))
    return false;
  // The time bounds are exclusive: an entry stamped exactly at the given time is neither newer nor
  // older. One without a time fails both tests.
  if (q.newer != kNoTime && (it.time == kNoTime || it.time <= q.newer)) return false;
  if (q.older != kNoTime && (it.time == kNoTime || it.time >= q.older)) return false;
  if (q.byExt && (it.kind == EntryKind::Volume || !ExtensionIs(it.realName, q.ext))) return false;
  return true;
}

// The TreeEntry given to the callback refers to locals that are overwritten for the next entry, so
// a callback must copy what it wants to keep, as FoundOf does.
void ForEachTreeEntry(const Kivol& k, bool withFacts, const FindQuery* first,
                      const std::function<void(const TreeEntry&)>& each) {
  const CatalogState& cat = k.cat;
  if (!cat.Root) return;
  RealPaths paths(cat);
  // Backing store for the views in the item; each string has to be filled before its view is
  // taken.
  std::string real, dirPath, comment;
  FindItem it;
  // Whether an entry passes first's tests of the tree (it is seen only then).
  auto seen = [&](const CatEntry& e, CatEntryPtr vol) {
    return !first || PassesTree(*first, e.Name.sv(), vol->Name.sv(), e.Attr, e.Size, static_cast<bool>(e.Comment),
                                CommentText(e));
  };
  auto item = [&](const EntryRef& r) {
    const CatEntry& e = *r.e;
    // Reset in full, so that no view or value of the previous entry stays behind when facts are
    // not read.
    it = FindItem{};
    it.kind = r.kind;
    it.shortName = e.Name.sv();
    it.volumeShort = r.volume->Name.sv();
    it.attr = e.Attr;
    it.treeSize = e.Size;
    it.hasComment = static_cast<bool>(e.Comment);
    it.comment = CommentText(e);
    it.dirPath = dirPath;
    const EntryFacts* f = withFacts ? FactsOf(cat, r.e) : nullptr;
    // The recorded kind replaces the one worked out from the tree, but only in the item; the
    // EntryRef keeps the tree's kind.
    if (f && r.kind != EntryKind::Volume) it.kind = f->kind;
    // What only the new filters test: left out of a search as it was.
    if (withFacts) {
      real = RealNameOf(cat, r.e);
      it.realName = real;
      comment = CommentUtf8(cat, r.e);
      it.commentUtf8 = comment;
      it.size = r.kind == EntryKind::Volume ? kNoSize : ExactSize(cat, r.e);
      it.time = SearchTime(f ? f->mtime : kNoTime, e.Date);
    }
  };
  int64_t vi = 0;
  for (CatEntryPtr vol = cat.Root->FirstChild; vol; vol = vol->Next, ++vi) {
    // Drops the path left by the previous volume's last directory, which the volume's own item
    // would otherwise show.
    dirPath.clear();
    const EntryRef vr{vol, vol, {}, EntryKind::Volume};
    if (seen(*vol, vol)) {
      item(vr);
      // Directory index -1 keeps the volume's position apart from those of its entries, whose
      // directories count from 0.
      each(TreeEntry{it, vr, {vi, -1, 0}});
    }
    const std::unordered_set<uint32_t> archives = ArchiveNodes(vol);
    int64_t di = 0;
    for (CatEntryPtr dir = vol->FirstChild; dir; dir = dir->Next, ++di) {
      const bool archive = archives.count(dir.Index()) != 0;
      const std::string_view path = CommentText(*dir);
      bool pathMade = false;
      int64_t ei = 0;
      // The index advances for skipped entries too, so an entry's CatalogOrder is the same
      // whatever the query filters out.
      for (CatEntryPtr e = dir->FirstChild; e; e = e->Next, ++ei) {
        if (!seen(*e, vol)) continue;
        // Made once a directory, and only when an entry in it is seen, so directories with no
        // candidates cost no path building.
        if (!pathMade) dirPath = withFacts ? paths.Of(dir) : std::string();
        pathMade = true;
        const EntryKind kind = archive ? EntryKind::Member
                               : (e->Attr & kAttrDirectory) ? EntryKind::Directory
                                                            : EntryKind::File;
        const EntryRef r{e, vol, path, kind};
        item(r);
        each(TreeEntry{it, r, {vi, di, ei}});
      }
    }
  }
}

// The real name and path come from the item and are empty if the walk ran without facts. The kind
// is also the item's, so what is written agrees with what was tested.
Found FoundOf(const Kivol& k, const TreeEntry& t, bool real) {
  const CatEntry& e = *t.ref.e;
  const EntryFacts* facts = FactsOf(k.cat, t.ref.e);
  Found f;
  f.order = t.order;
  f.kind = t.item.kind;
  f.attr = e.Attr;
  f.treeSize = e.Size;
  f.size = t.ref.kind == EntryKind::Volume ? kNoSize : ExactSize(facts, e.Size);
  f.date = e.Date;
  f.hasComment = static_cast<bool>(e.Comment);
  f.shortName = e.Name.sv();
  f.dirShort = t.ref.dirPath;
  f.volumeShort = t.ref.volume->Name.sv();
  f.comment = CommentText(e);
  f.realName = t.item.realName;
  f.dirPath = t.item.dirPath;
  if (facts) {
    f.mtime = facts->mtime;
    f.hashes = facts->hashes;
  }
  if (real) f.commentUtf8 = CommentUtf8(k.cat, t.ref.e);
  return f;
}

// Copies no text: the item's views point where those of v do, and must not be used after them.
FindItem ItemOf(const DbEntryView& v) {
  FindItem it;
  it.kind = v.kind;
  it.shortName = v.shortName;
  it.volumeShort = v.volumeShort;
  it.attr = v.attr;
  it.treeSize = v.treeSize;
  it.hasComment = v.hasComment;
  it.comment = v.comment;
  it.commentUtf8 = v.commentUtf8;
  it.realName = v.realName;
  it.dirPath = v.dirPath;
  // A size that isn't recorded (negative) is replaced by one derived from the tree's
  // floating-point size; volumes have none.
  it.size = v.kind == EntryKind::Volume ? kNoSize : v.size >= 0 ? v.size : WholeSize(v.treeSize);
  it.time = SearchTime(v.mtime, v.date);
  return it;
}

Found FoundOf(const DbEntryView& v) {
  Found f;
  f.order = v.order;
  f.kind = v.kind;
  f.attr = v.attr;
  f.treeSize = v.treeSize;
  // Taken through ItemOf so that the size shown is the very one the size test saw, fallback
  // included.
  f.size = ItemOf(v).size;
  f.date = v.date;
  f.mtime = v.mtime;
  f.hasComment = v.hasComment;
  f.shortName.assign(v.shortName);
  f.dirShort.assign(v.dirShort);
  f.volumeShort.assign(v.volumeShort);
  f.comment.assign(v.comment);
  f.realName.assign(v.realName);
  f.dirPath.assign(v.dirPath);
  f.commentUtf8.assign(v.commentUtf8);
  f.hashes = v.hashes;
  return f;
}

// Sorts indexes rather than the entries themselves, which are moved just once, at the end. Names
// are folded once per entry instead of at every comparison.
void SortFound(std::vector<Found>& found, const FindQuery& q) {
  const std::string& by = q.sort;
  // The keys a sort compares, made once an entry.
  struct Key {
    std::u32string text;
    int64_t number = 0;
  };
  std::vector<Key> keys(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    const Found& f = found[i];
    Key& k = keys[i];
    if (by == "name") k.text = FoldName(f.realName);
    else if (by == "size") k.number = f.size;
    else if (by == "date") k.number = SearchTime(f.mtime, f.date);
    else if (by == "path" || by == "volume") k.text = FoldName(f.dirPath + "/" + f.realName);
    // Apart from the chain above because "volume" uses both keys: the volume's position first,
    // then the path within it.
    if (by == "volume") k.number = f.order.volume;
  }
  std::vector<size_t> idx(found.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  auto less = [&](size_t a, size_t b) {
    const Key &ka = keys[a], &kb = keys[b];
    int c = 0;
    if (!by.empty()) {
      // A key the chosen order doesn't use is equal in all entries, so comparing number and then
      // text serves every order.
      if (ka.number != kb.number) c = ka.number < kb.number ? -1 : 1;
      else if (ka.text != kb.text) c = ka.text < kb.text ? -1 : 1;
    } else if (found[a].order != found[b].order) {
      c = found[a].order < found[b].order ? -1 : 1;
    }
    // Reversal comes before the tie-break, so equal entries stay in catalog order: sizes 5, 9, 5
    // of A, B, C reversed give B, A, C.
    if (q.reverse) c = -c;
    if (c != 0) return c < 0;
    return found[a].order < found[b].order;  // ties in catalog order
  };
  // A negative limit means no limit, and 0 leaves nothing. With 10 entries and a limit of 3, only
  // the first 3 places are sorted and kept.
  const size_t n = q.limit >= 0 && static_cast<size_t>(q.limit) < idx.size() ? static_cast<size_t>(q.limit) : idx.size();
  std::partial_sort(idx.begin(), idx.begin() + static_cast<std::ptrdiff_t>(n), idx.end(), less);
  std::vector<Found> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(std::move(found[idx[i]]));
  found = std::move(out);
}

// Leaves bytes untouched on failure. "500K" gives 512000 and "1.5KiB" gives 1536, but "500KB" is
// refused, as a unit is one letter or a letter with "iB".
bool ParseSize(std::string_view text, int64_t& bytes) {
  if (text.empty()) return false;
  std::string t(text);
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // Written as !(v >= 0) so that NaN is refused along with negative numbers.
  if (end == t.c_str() || !(v >= 0) || std::isinf(v)) return false;
  std::string_view unit(end);
  double mult = 1;
  if (unit.size() == 1 || (unit.size() == 3 && (unit.substr(1) == "iB" || unit.substr(1) == "ib"))) {
    switch (unit[0]) {
      case 'k': case 'K': mult = 1024.0; break;
      case 'm': case 'M': mult = 1024.0 * 1024; break;
      case 'g': case 'G': mult = 1024.0 * 1024 * 1024; break;
      case 't': case 'T': mult = 1024.0 * 1024 * 1024 * 1024; break;
      default: return false;
    }
  } else if (!unit.empty()) {
    return false;
  }
  const double b = v * mult;
  // Stops just short of 2^63 (about 9.223e18), beyond which the cast to int64_t would be
  // undefined.
  if (b >= 9.2e18) return false;
  // Fractions round up: "0.3K" is 307.2 bytes and becomes 308.
  bytes = static_cast<int64_t>(std::ceil(b));
  return true;
}

bool ParseDate(std::string_view text, int64_t& time) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep = 0;
  const std::string t(text);
  int used = 0;
  // %n stores how many characters were read without counting as a field. Requiring 10 refuses
  // short forms such as "2024-3-1", which matches all three numbers but reads only 8.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return false;
  if (t.size() > 10) {
    sep = t[10];
    int n = 0;
    const std::string rest = t.substr(11);
    // The length of the rest is checked as well, so text after a complete time is refused. HH:MM
    // leaves the seconds at 0.
    if ((sep != ' ' && sep != 'T') ||
        !((std::sscanf(rest.c_str(), "%2d:%2d:%2d%n", &h, &mi, &s, &n) == 3 && n == 8 && rest.size() == 8) ||
          (std::sscanf(rest.c_str(), "%2d:%2d%n", &h, &mi, &n) == 2 && n == 5 && rest.size() == 5)))
      return false;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || y < 1) return false;
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  const time_t r = mktime(&tm);
  // -1 is mktime's failure value, but also the real time one second before the epoch, which is on
  // 1969-12-31 in UTC; that day is therefore let through.
  if (r == static_cast<time_t>(-1) && !(y == 1969 && mo == 12 && d == 31)) return false;
  time = static_cast<int64_t>(r);
  return true;
}

// A choice among words ("tsv", "csv", ...); false with a message.
bool ChoiceOf(Session& s, const CommandLine& cl, std::string_view option, std::initializer_list<const char*> words,
            std::string& value) {
  // The first word is the default when the option isn't given, so the list must not be empty and
  // its order matters.
  value = cl.Last(option, *words.begin());
  for (const char* w : words)
    if (value == w) return true;
  std::string list;
  for (const char* w : words) list += (list.empty() ? "" : ", ") + std::string(w);
  s.Say(std::string(option) + " takes " + list + ", not '" + value + "'");
  return false;
}

// Masks as Find takes them: upper-cased, in the catalog's code page.
bool MasksOf(Session& s, const CommandLine& cl, std::string_view option, std::vector<std::string>& out) {
  // Appends to out, so masks converted before a failing one remain there.
  for (const std::string& v : cl.Values(option)) {
    std::string t;
    if (!ArgumentText(s, option, v, t)) return false;
    out.push_back(UpperCase(t));
  }
  return true;
}

// The options of find that test real names, sizes and times, and the order.
namespace {

bool RealNameOptions(Session& s, const CommandLine& cl, FindQuery& q) {
  if (cl.Given("--real")) q.real.emplace(cl.Last("--real"));
  if (cl.Given("--path")) q.path.emplace(cl.Last("--path"));
  for (auto [option, into] : {std::pair{"--min-size", &q.minSize}, std::pair{"--max-size", &q.maxSize}})
    if (cl.Given(option) && !ParseSize(cl.Last(option), *into)) {
      s.Say(std::string(option) + " needs a size such as 700, 500K, 20M or 4G, not '" + cl.Last(option) + "'");
      return false;
    }
  for (auto [option, into] : {std::pair{"--newer", &q.newer}, std::pair{"--older", &q.older}})
    if (cl.Given(option) && !ParseDate(cl.Last(option), *into)) {
      s.Say(std::string(option) + " needs a date such as 2024-03-31 or '2024-03-31 18:30', not '" + cl.Last(option) +
            "'");
      return false;
    }
  if (cl.Given("--ext")) {
    std::string ext = cl.Last("--ext");
    // "--ext .txt" and "--ext txt" mean the same; ExtensionIs compares without the dot.
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    q.byExt = true;
    q.ext = FoldName(ext);
  }
  // Asked only when given: ChoiceOf would otherwise fill in "name", and an empty sort is what
  // stands for catalog order.
  if (cl.Given("--sort") && !ChoiceOf(s, cl, "--sort", {"name", "size", "date", "path", "volume"}, q.sort))
    return false;
  q.reverse = cl.Given("--reverse");
  if (cl.Given("--limit")) {
    const std::string v = cl.Last("--limit");
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    // The empty text needs its own check, since strtoll reads it as 0 with nothing left over; *end
    // catches leftovers as in "10x".
    if (v.empty() || *end || n < 0) {
      s.Say("--limit needs a number of entries, not '" + v + "'");
      return false;
    }
    q.limit = n;
  }
  return true;
}

}  // namespace

// On false the query may be half filled and its masks not made, so it must not be searched with.
bool FindQueryOf(Session& s, const CommandLine& cl, bool database, FindQuery& q) {
  if (!ChoiceOf(s, cl, "--type", {"all", "file", "dir", "volume"}, q.type) || !MasksOf(s, cl, "--name", q.nameTexts) ||
      !MasksOf(s, cl, "--volume", q.volumeTexts))
    return false;
  q.byComment = cl.Given("--comment");
  if (database) {
    // The comments of a database catalog are searched in full: any text.
    q.realComments = true;
    q.commentFolded = FoldName(cl.Last("--comment"));
  } else {
    std::vector<std::string> comments;
    if (!MasksOf(s, cl, "--comment", comments)) return false;
    // Only the last comment text counts, whereas several name or volume masks are kept as
    // alternatives.
    if (!comments.empty()) q.commentText = comments.back();
  }
  q.bySpace = cl.Given("--free-space");
  if (q.bySpace && !ParseFreeSpace(cl.Last("--free-space"), q.wanted)) {
    s.Say("--free-space needs a number of bytes, not '" + cl.Last("--free-space") + "'");
    return false;
  }
  if (!RealNameOptions(s, cl, q)) return false;
  // Has to follow the last change to the mask texts, as the masks are made from them.
  q.MakeMasks();
  return true;
}

DbSearchResult FindInDatabase(const std::string& host, const FindQuery& q, std::vector<Found>& found) {
  DbSearch ds;
  // These point into q, which therefore has to stay in place until the search returns.
  ds.real = q.real ? &*q.real : nullptr;
  ds.path = q.path ? &*q.path : nullptr;
  ds.minSize = q.minSize;
  ds.maxSize = q.maxSize;
  ds.newer = q.newer;
  ds.older = q.older;
  // Type "all" asks for both, "volume" for volumes alone, "file" and "dir" for entries alone.
  ds.volumes = q.type == "all" || q.type == "volume";
  ds.entries = q.type != "volume";
  return SearchDatabase(host, ds, [&](const DbEntryView& v) {
    // Passes is still needed: name and volume masks, comment, free space, extension and the choice
    // between files and directories are not part of the DbSearch.
    if (Passes(q, ItemOf(v))) found.push_back(FoundOf(v));
  });
}

void FindInMemory(const Kivol& k, const FindQuery& q, bool real, std::vector<Found>& found,
                  std::vector<std::pair<CatalogOrder, CatEntryPtr>>* entries) {
  // Facts are read if the catalog keeps them or the query needs them. Passing q lets the walk drop
  // entries by the tree tests before their facts are looked up.
  ForEachTreeEntry(k, real || q.NeedsFacts(), &q, [&](const TreeEntry& t) {
    if (!Passes(q, t.item)) return;
    found.push_back(FoundOf(k, t, real));
    // Runs parallel to found only until SortFound rearranges it; the CatalogOrder in each pair
    // allows matching them up afterwards.
    if (entries) entries->emplace_back(t.order, t.ref.e);
  });
}

// Each failure says its reason and leaves the switch to return false, so a caller has only to
// stop.
bool SearchDone(Session& s, DbSearchResult r) {
  const std::string& name = s.k.cat.CatalogFileName;
  switch (r) {
    case DbSearchResult::Done: return true;
    case DbSearchResult::Missing: s.Say("cannot open the catalog file " + name); break;
    case DbSearchResult::Newer: s.Say(NewerCatalogText(name)); break;
    case DbSearchResult::Damaged: s.Say("the catalog file " + name + " cannot be read"); break;
  }
  return false;
}

