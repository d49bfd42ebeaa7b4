// Which kind of medium a drive source holds, and looking names up in a
// listing.
#include "platform/medium.h"

#include <unistd.h>

#include <algorithm>

// Opens the medium behind a path by its file type, and finds the entries of a listing by name. A
// directory goes to the host opener; a regular file or block device is tried as ISO first, then as
// FAT. Searches use sorted indexes kept inside the listing, each built on the first search by its
// key, so the entries must not change while its made flag stands.
std::unique_ptr<Medium> OpenMedium(const std::string& path, const struct stat& st,
                                   MediumFault& f) {
  if (S_ISDIR(st.st_mode)) return OpenHostMedium(path, st);
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    f = {2, 0, false, 0};  // a FIFO, socket or character device: no medium, and never waited on
    return nullptr;
  }
  bool cd = false;
  // With cd set, a null result is final: FAT is not tried.
  if (std::unique_ptr<Medium> m = OpenIsoMedium(path, st, f, cd); m || cd) return m;
  return OpenFatMedium(path, st, f);
}

// Null means usable; the kinds accepted must match those OpenMedium takes.
const char* SourceKindProblem(const struct stat& st) {
  if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return nullptr;
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode)) return "a character device";
  return "no file a drive can hold";
}

OpenDir::~OpenDir() {
  if (fd >= 0) close(fd);
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}

namespace {

char UpAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Byte order of two names, in any case when fold is set.
int CompareKey(std::string_view a, std::string_view b, bool fold) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
    unsigned char x = fold ? UpAscii(a[i]) : a[i], y = fold ? UpAscii(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

const MediumEntry* FindByName(const MediumListing& li, NameKey key, std::string_view name) {
  const int k = int(key);
  const bool real = key == NameKey::RealName || key == NameKey::RealNameNoCase;
  const bool fold = key == NameKey::RealNameNoCase || key == NameKey::NameNoCase;
  auto nameOf = [&](uint32_t i) -> std::string_view {
    return real ? li.entries[i].realName : li.entries[i].name;
  };
  std::vector<uint32_t>& order = li.lookups.byKey[k];
  if (!li.lookups.made[k]) {
    order.clear();
    // Entries with bit 0x08 set stay out of the index, so no key finds them.
    for (uint32_t i = 0; i < li.entries.size(); ++i)
      if (!(li.entries[i].attr & 0x08)) order.push_back(i);
    // Stable: among equal names the first in listing order comes first.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return CompareKey(nameOf(a), nameOf(b), fold) < 0; });
    li.lookups.made[k] = true;
  }
  // The search must compare as the sort did. With names b, A, a and fold set, the order is 1, 2,
  // 0, and "a" finds entry 1; without fold it finds entry 2.
  auto it = std::lower_bound(order.begin(), order.end(), name, [&](uint32_t i, std::string_view n) {
    return CompareKey(nameOf(i), n, fold) < 0;
  });
  if (it == order.end() || CompareKey(nameOf(*it), name, fold) != 0) return nullptr;
  return &li.entries[*it];
}
