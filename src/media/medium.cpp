// Which kind of medium a drive source holds, and looking names up in a
// listing.
#include "media/medium.h"

#include <unistd.h>

#include <algorithm>

std::unique_ptr<Medium> OpenMedium(const std::string& path, const struct stat& st,
                                   MediumFault& f) {
  if (S_ISDIR(st.st_mode)) return OpenHostMedium(path, st);
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    f = {2, 0, false, 0};  // a FIFO, socket or character device: no medium, and never waited on
    return nullptr;
  }
  // A UDF volume that cannot be read leaves a bridge disc its ISO 9660 side.
  bool udf = false, cd = false;
  // Kept apart from f, so that the ISO 9660 attempt cannot overwrite the reason the UDF side
  // failed.
  MediumFault udfFault;
  if (std::unique_ptr<Medium> m = OpenUdfMedium(path, st, udfFault, udf)) return m;
  // A source recognised as a CD ends the search even when m is null: the caller gets the CD's
  // fault, and the image is not tried as FAT.
  if (std::unique_ptr<Medium> m = OpenIsoMedium(path, st, f, cd); m || cd) return m;
  if (udf) {
    f = udfFault;
    return nullptr;
  }
  return OpenFatMedium(path, st, f);
}

// Splits "A/B/C.TXT" into directory "A/B" and name "C.TXT"; a path without a slash is looked up in
// at itself. The cache compares only the directory's path, not at, so one cache must serve a
// single starting directory.
std::unique_ptr<MediumFile> Medium::OpenPath(const DirRef& at, std::string_view realPath, PathCache& cache,
                                             MediumFault& f) {
  const size_t cut = realPath.rfind('/');
  const std::string_view dirPath = cut == std::string_view::npos ? std::string_view() : realPath.substr(0, cut);
  const std::string_view name = cut == std::string_view::npos ? realPath : realPath.substr(cut + 1);
  auto lookUp = [&](DirRef& dir, std::string_view comp, MediumEntry& out) {
    std::shared_ptr<const MediumListing> li = dir.listing;
    if (!li) {
      if (!List(dir, li, f)) return false;
      // Keeps the listing with the directory, so further names looked up through the same DirRef
      // need no new one.
      dir.listing = li;
    }
    // The medium's own name goes first, so a file whose real name equals another's short name is
    // the one found.
    const MediumEntry* e = FindByName(*li, NameKey::RealName, comp);
    if (!e) e = FindByName(*li, NameKey::Name, comp);
    if (!e) {
      f = {12, 3, false, 2};  // file not found
      return false;
    }
    out = *e;
    return true;
  };
  if (!cache.valid || cache.dir != dirPath) {
    cache.valid = false;
    DirRef dir = at;
    // Drops a listing the caller may have read earlier, so the walk starts from the directory as
    // it is now.
    dir.listing.reset();
    for (size_t from = 0; from < dirPath.size();) {
      size_t slash = dirPath.find('/', from);
      if (slash == std::string_view::npos) slash = dirPath.size();
      MediumEntry e;
      if (!lookUp(dir, dirPath.substr(from, slash - from), e)) return nullptr;
      DirRef child;
      bool sealed = false;
      if (!e.isDir || !Enter(dir, e, child, sealed, f)) {
        // Only a non-directory is given this error; when Enter refuses, its own fault stands.
        if (!e.isDir) f = {12, 3, false, 3};  // path not found
        return nullptr;
      }
      if (sealed) {
        f = {12, 3, false, 3};
        return nullptr;
      }
      dir = std::move(child);
      from = slash + 1;
    }
    // Filled only after every component was entered. A walk that fails leaves valid false, and the
    // next call starts again from at.
    cache.ref = std::move(dir);
    cache.dir = dirPath;
    cache.valid = true;
  }
  MediumEntry e;
  if (!lookUp(cache.ref, name, e)) return nullptr;
  if (e.isDir) {
    f = {12, 3, false, 2};
    return nullptr;
  }
  return Open(cache.ref, e, f);
}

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
  // Only ASCII letters are folded; bytes of a UTF-8 sequence must match exactly.
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}

namespace {

char UpAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// FNV-1a. With fold set it must fold just as SameNameNoCase does, or equal names would start at
// different slots and be missed. The last step mixes high bits into the low ones the mask keeps.
uint64_t HashKey(std::string_view s, bool fold) {
  uint64_t h = 14695981039346656037ull;
  for (char c : s) h = (h ^ uint8_t(fold ? UpAscii(c) : c)) * 1099511628211ull;
  return h ^ (h >> 29);
}

}  // namespace

// Looks names up in an open-addressed table with linear probing, one per key, built on the first
// lookup. The tables hold indexes, so entries must not change afterwards, and the result points
// into the listing and lives no longer than it.
const MediumEntry* FindByName(const MediumListing& li, NameKey key, std::string_view name) {
  const int k = int(key);
  const bool real = key == NameKey::RealName || key == NameKey::RealNameNoCase;
  const bool fold = key == NameKey::RealNameNoCase || key == NameKey::NameNoCase;
  auto nameOf = [&](uint32_t i) -> std::string_view {
    return real ? li.entries[i].realName : li.entries[i].name;
  };
  auto same = [&](std::string_view a, std::string_view b) { return fold ? SameNameNoCase(a, b) : a == b; };
  std::vector<uint32_t>& table = li.lookups.byKey[k];
  if (!li.lookups.made[k]) {
    // A power of two, so the mask can replace a modulo, and at least twice the entries: 5 entries
    // take 16 slots. At least half the slots stay free, which ends every probe.
    size_t size = 8;
    while (size < 2 * li.entries.size()) size *= 2;
    table.assign(size, 0);
    const size_t mask = size - 1;
    // In listing order, and only the first of equal names: a lookup finds
    // the first entry of its name.
    for (uint32_t i = 0; i < li.entries.size(); ++i) {
      if (li.entries[i].attr & 0x08) continue;  // volume labels are no names
      std::string_view n = nameOf(i);
      for (size_t at = HashKey(n, fold) & mask;; at = (at + 1) & mask) {
        if (!table[at]) {
          table[at] = i + 1;
          break;
        }
        if (same(nameOf(table[at] - 1), n)) break;
      }
    }
    li.lookups.made[k] = true;
  }
  const size_t mask = table.size() - 1;
  // Slots are never emptied, so the first free one proves the name is absent. An empty listing
  // still has 8 free slots to probe.
  for (size_t at = HashKey(name, fold) & mask; table[at]; at = (at + 1) & mask)
    if (same(nameOf(table[at] - 1), name)) return &li.entries[table[at] - 1];
  return nullptr;
}
