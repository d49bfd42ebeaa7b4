// The drive table and the DOS services on top of host directories and FAT
// images.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "errors/runerror.h"
#include "platform/deverr.h"
#include "platform/drive_host.h"
#include "platform/fat_image.h"
#include "platform/shortname.h"
#include "shell/kivol.h"

namespace {

// Gives the program DOS-style drives whose media are host directories or FAT image files. An
// operation sets up the drive table on first use, usually mounts the drive to learn whether its
// medium is still the one seen last, and then works from the drive's current directory, a stack of
// levels whose first is the root. Failures of the medium go to the device-error hook, and its
// answer decides whether the step is repeated, passed over, returned as a DOS error or ends the
// run. Lookups, searches and byte readers branch on whether the medium is a directory or an image.
constexpr int kIgnored = -1;       // the user answered Ignore: report success
constexpr size_t kMaxDepth = 64;   // deeper directories in an image read as empty

// ---------------------------------------------------------------------------
// Device errors. Linux failures become the DOS critical-error codes, with the
// extended code, class, suggested action and locus DOS reports for them:
//
//   what happened                          code ext class          action          locus
//   no medium: image or directory missing,  2    21  5 hardware     7 retry after   2 block
//     last diskette taken out                                        user action
//   write-protected image, label on a       0    19  11 media       7 retry after   2 block
//     host directory                                                 user action
//   no FAT file system in the image         7    26  11 media       7 retry after   2 block
//   short read inside an image              8    27  11 media       4 abort         2 block
//   EIO or a failed write                   10   29  5 hardware     4 abort         2 block
//   EIO on a read                           11   30  5 hardware     4 abort         2 block
//   anything else                           12   31  13 unknown     4 abort         2 block
//
// Abort ends the run with the run-time error 150 + code (150 write
// protected, 152 drive not ready, 157 unknown media, 158 sector not found,
// 160 write fault, 161 read fault, 162 general failure).
// ---------------------------------------------------------------------------

enum class Fault { Retry, Ignore, Fail };

// The switch chooses only class and action; the extended code is always code + 19, so code 2 (no
// medium) becomes 21 and code 11 (read fault) becomes 30. A code without a case of its own falls
// into the general failure row.
DeviceError MakeDeviceError(int drive, int code, int area, bool write) {
  DeviceError e;
  e.disk = true;
  e.charDevice = false;
  e.drive = drive;
  e.area = area;
  e.write = write;
  e.code = code;
  e.extCode = code + 19;
  e.locus = 2;
  switch (code) {
    case 0: e.errClass = 11; e.action = 7; break;
    case 2: e.errClass = 5; e.action = 7; break;
    case 7: e.errClass = 11; e.action = 7; break;
    case 8: e.errClass = 11; e.action = 4; break;
    case 10: case 11: e.errClass = 5; e.action = 4; break;
    default: e.errClass = 13; e.action = 4; break;
  }
  return e;
}

Fault DeviceFault(Kivol& k, int drive, int code, int area, bool write) {
  switch (ReportDeviceError(k, MakeDeviceError(drive, code, area, write))) {
    case DevAnswer::Retry: return Fault::Retry;
    case DevAnswer::Ignore: return Fault::Ignore;
    case DevAnswer::Abort: RunError(150 + code);
    case DevAnswer::Fail: break;
  }
  return Fault::Fail;
}

// The DOS error a failed operation returns for a device error code.
int FailCode(int code) { return code + 19; }

DirLevel RootLevel() { return DirLevel{}; }

char Up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}

std::string JoinHost(const std::string& base, std::string_view name) {
  std::string p = base;
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

// Level 0 is the root and has no host name, so joining starts at level 1. The inserted index must
// lie within the sources, which a successful Mount on this slot has established.
std::string LevelsHostPath(const DriveSlot& s, const std::vector<DirLevel>& levels) {
  std::string p = s.sources[s.inserted];
  for (size_t i = 1; i < levels.size(); ++i) p = JoinHost(p, levels[i].host);
  return p;
}

// The host's current directory as levels under the directory src, if inside.
void StartInHostCwd(DriveSlot& s, const std::string& src) {
  // The drive stands at its root unless the checks below succeed, so each early return leaves a
  // usable current directory.
  s.cwd = {RootLevel()};
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return;
  std::string cwd = buf, root = src;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root != "/") {
    // The slash added to the root keeps a sibling with the same beginning out: with root /data/a,
    // the directory /data/ab is not inside, while /data/a/x leaves "/x" and gives one level below
    // the root.
    if (cwd != root && cwd.rfind(root + "/", 0) != 0) return;
    cwd = cwd.substr(root.size());
  }
  std::string path = root;
  std::stringstream ss(cwd);
  std::string comp;
  while (std::getline(ss, comp, '/')) {
    if (comp.empty()) continue;
    DirLevel l;
    l.host = comp;
    bool valid = false;
    // The candidate short name is only a fallback. When the parent directory can be listed, the
    // name given there replaces it, so that the level carries the same name a search would show.
    l.name = ShortNameCandidate(comp, valid);
    HostListing li;
    if (ListHostDir(path, li) == 0)
      for (const HostEntry& e : li.entries)
        if (e.host == comp) l.name = e.name;
    path = JoinHost(path, comp);
    s.cwd.push_back(std::move(l));
  }
}

void ResetDrive(DriveSlot& s) {
  s.mounted = false;
  s.isImage = false;
  s.fat.reset();
  s.cwd = {RootLevel()};
  s.entered.clear();
}

void EnsureTable(Kivol& k) {
  // The default C: is made once only. Because the flag is set before anything else, mapping or
  // unmapping drives later is not undone by the next call.
  if (k.dos.ready) return;
  k.dos.ready = true;
  DriveSlot& c = k.dos.drives[2];
  c.sources = {"/"};
  c.inserted = 0;
  ResetDrive(c);
  StartInHostCwd(c, "/");
}

bool SlotExists(const DriveSlot& s) { return !s.sources.empty(); }

// Makes sure the medium of drive d is there and known. Ok, InvalidDrive,
// another DOS error code after the device-error hook, or kIgnored.
int Mount(Kivol& k, int d) {
  DriveSlot& s = k.dos.drives[d];
  if (!SlotExists(s)) return DosErr::InvalidDrive;
  if (s.cwd.empty()) s.cwd = {RootLevel()};
  for (;;) {
    // Code 2, drive not ready, stands when the inserted index has passed the last source, since
    // nothing below then changes it. A failed stat leaves the mount state alone, so the same
    // medium coming back keeps its current directory.
    int code = 2, area = 0;
    if (s.inserted < s.sources.size()) {
      const std::string& src = s.sources[s.inserted];
      struct stat st;
      if (stat(src.c_str(), &st) != 0) {
        code = errno == EIO ? 11 : 2;
      } else if (S_ISDIR(st.st_mode)) {
        // A directory is the same medium while device and inode agree. Its size and time are left
        // out because ordinary changes inside it alter them.
        bool same = s.mounted && !s.isImage && s.dev == uint64_t(st.st_dev) &&
                    s.ino == uint64_t(st.st_ino);
        // Only a slot that was mounted is reset. Before the first mount the current directory may
        // already have been set by StartInHostCwd, and resetting here would throw it away.
        if (!same && s.mounted) ResetDrive(s);
        s.mounted = true;
        s.isImage = false;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        return DosErr::Ok;
      } else {
        int64_t mt = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        // An image must also agree in size and modification time to the nanosecond, so a file
        // replaced or rewritten under the same path counts as another diskette: it is parsed again
        // and the drive returns to its root.
        bool same = s.mounted && s.isImage && s.fat && s.dev == uint64_t(st.st_dev) &&
                    s.ino == uint64_t(st.st_ino) && s.size == uint64_t(st.st_size) && s.mtimeNs == mt;
        if (same) return DosErr::Ok;
        if (s.mounted) ResetDrive(s);
        auto v = std::make_shared<FatVolume>();
        FatFault f;
        if (OpenFatVolume(src, *v, f)) {
          s.fat = std::move(v);
          s.mounted = true;
          s.isImage = true;
          s.dev = st.st_dev;
          s.ino = st.st_ino;
          s.size = st.st_size;
          s.mtimeNs = mt;
          return DosErr::Ok;
        }
        code = f.code;
        area = f.area;
      }
    }
    switch (DeviceFault(k, d, code, area, false)) {
      // Retry starts over from the source list and stat, not just from the failed step, so a
      // medium supplied while the user was being asked is noticed.
      case Fault::Retry: continue;
      case Fault::Ignore: return kIgnored;
      case Fault::Fail: return FailCode(code);
    }
  }
}

// After our own write to an image, the image is still the same diskette.
void NoteOwnWrite(DriveSlot& s) {
  struct stat st;
  if (s.inserted < s.sources.size() && stat(s.sources[s.inserted].c_str(), &st) == 0) {
    // Mount compares these two values. If they kept their old state after a label write, the next
    // call would see another diskette and send the drive back to its root.
    s.size = st.st_size;
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
}

int ErrnoToDos(int e) {
  switch (e) {
    case EACCES: case EPERM: return DosErr::AccessDenied;
    default: return DosErr::PathNotFound;
  }
}

// The listing of a host directory level. 0, or the errno. fresh: read it
// again (a search must see sizes and dates as they are now); otherwise the
// last listing serves while the directory itself is unchanged, which is all
// a lookup of names needs.
int HostListingOf(const DriveSlot& s, const std::vector<DirLevel>& levels, size_t depth,
                  std::shared_ptr<HostListing>& out, bool fresh = false) {
  std::vector<DirLevel> upto(levels.begin(), levels.begin() + depth + 1);
  std::string path = LevelsHostPath(s, upto);
  const DirLevel& l = levels[depth];
  // A cached listing is used only if it is still current for this very path. The function does not
  // store what it reads; the caller puts the listing into the level if it is to serve again.
  if (!fresh && l.listing && HostListingCurrent(path, *l.listing)) {
    out = l.listing;
    return 0;
  }
  auto li = std::make_shared<HostListing>();
  int e = ListHostDir(path, *li);
  if (e) return e;
  out = li;
  return 0;
}

// Outcome of a lookup that may meet a device error.
struct Step {
  int rc = 0;         // DOS error code, kIgnored, or 0
  bool retry = false;
};

// Finds the entry `comp` in a host listing: the exact name, else the name
// in any case, else the short name.
const HostEntry* FindHost(const HostListing& li, std::string_view comp) {
  // Three separate passes keep the order of preference: with "README" listed before "readme",
  // asking for "readme" finds the second, where a single pass would stop at the first. The pointer
  // returned points into the listing and is good only as long as that listing lives.
  for (const HostEntry& e : li.entries)
    if (e.host == comp) return &e;
  for (const HostEntry& e : li.entries)
    if (SameNoCase(e.host, comp)) return &e;
  for (const HostEntry& e : li.entries)
    if (SameNoCase(e.name, comp)) return &e;
  return nullptr;
}

const FatDirEntry* FindFat(const std::vector<FatDirEntry>& ents, std::string_view comp) {
  // Entries with attribute bit 08h are volume labels or long-name slots, so they must not be taken
  // for a file or directory of the same name.
  for (const FatDirEntry& e : ents)
    if (!(e.attr & 0x08) && e.name == comp) return &e;
  for (const FatDirEntry& e : ents)
    if (!(e.attr & 0x08) && SameNoCase(e.name, comp)) return &e;
  return nullptr;
}

// Reads an image directory, asking the device-error hook on a failure.
int ReadFatDirChecked(Kivol& k, int d, uint32_t cluster, std::vector<FatDirEntry>& out) {
  for (;;) {
    DriveSlot& s = k.dos.drives[d];
    FatFault f;
    if (s.fat && FatReadDir(*s.fat, cluster, out, f)) return DosErr::Ok;
    switch (DeviceFault(k, d, f.code, f.area, false)) {
      case Fault::Retry: {
        // Clearing the flag makes Mount open the image again even if its size and time are
        // unchanged. It also keeps Mount from resetting the slot, so the current directory
        // survives a retry.
        s.mounted = false;  // read the image afresh
        int rc = Mount(k, d);
        if (rc != DosErr::Ok) return rc;
        continue;
      }
      // Ignore empties the list, so entries gathered before the failure cannot be mistaken for a
      // complete directory.
      case Fault::Ignore: out.clear(); return kIgnored;
      case Fault::Fail: return FailCode(f.code);
    }
  }
}

// Descends from levels into the directory comp. bare: a single name from
// the current directory, as the walk does it; a mount point met so reads as
// empty (the walk stays on its volume).
int Descend(Kivol& k, int d, std::vector<DirLevel>& levels, std::string_view comp, bool bare) {
  DriveSlot& s = k.dos.drives[d];
  DirLevel& cur = levels.back();
  // A sealed level can be entered but reads as empty, so no name can be found below it.
  if (cur.sealed) return DosErr::PathNotFound;
  DirLevel next;
  std::pair<uint64_t, uint64_t> id{0, 0};
  uint64_t parentId = 0;
  if (!s.isImage) {
    std::shared_ptr<HostListing> li;
    int e = HostListingOf(s, levels, levels.size() - 1, li);
    if (e == EIO) {
      switch (DeviceFault(k, d, 11, 2, false)) {
        case Fault::Retry: return Descend(k, d, levels, comp, bare);
        case Fault::Ignore: return kIgnored;
        case Fault::Fail: return FailCode(11);
      }
    }
    if (e) return ErrnoToDos(e);
    // The listing is kept in the level, so the next name looked up here can be served without
    // reading the directory again.
    levels.back().listing = li;
    const HostEntry* he = FindHost(*li, comp);
    if (!he || !he->isDir) return DosErr::PathNotFound;
    next.name = he->name;
    next.host = he->host;
    // Links are sealed however they are reached. A mount point is sealed only for a bare name; a
    // longer path may pass through it.
    next.sealed = he->link || (he->mountPoint && bare);
    id = {he->dev, he->ino};
    parentId = li->ino;
    if (!next.sealed) {
      std::string path = JoinHost(LevelsHostPath(s, levels), he->host);
      // Listing the parent does not prove that the directory may be entered. Without this test a
      // directory lacking search permission would become current, and the failure would show only
      // later.
      if (access(path.c_str(), X_OK) != 0) return ErrnoToDos(errno);
    }
  } else {
    std::vector<FatDirEntry> ents;
    int rc = ReadFatDirChecked(k, d, cur.cluster, ents);
    if (rc != DosErr::Ok) return rc;
    const FatDirEntry* fe = FindFat(ents, comp);
    if (!fe || !(fe->attr & 0x10)) return DosErr::PathNotFound;
    const FatVolume& v = *s.fat;
    next.name = fe->name;
    next.cluster = fe->cluster;
    // Data clusters are numbered from 2 to clusterCount + 1, so with 100 clusters the valid range
    // is 2 to 101. An entry outside it, one at the depth limit, or one pointing at the FAT32 root
    // is sealed instead of refused: the directory exists but shows nothing.
    bool bad = fe->cluster < 2 || fe->cluster > v.clusterCount + 1 || levels.size() >= kMaxDepth ||
               (v.fatType == 32 && fe->cluster == v.rootCluster);
    // An entry whose cluster is already on the path would lead back to an ancestor, and a walk
    // through it would never end.
    for (const DirLevel& l : levels)
      if (l.cluster == fe->cluster) bad = true;  // a directory inside itself
    next.sealed = bad;
    id = {0, fe->cluster};
    parentId = levels.back().cluster;
  }
  if (!next.sealed) {
    // A directory reached again from another place is a loop.
    auto it = s.entered.find(id);
    // The first visit records the parent and the name under which the directory was reached.
    // Coming back by the same way matches the record and is allowed; arriving from another parent
    // or under another name seals it, which stops loops the check of the current path cannot see.
    if (it == s.entered.end())
      s.entered.emplace(id, std::make_pair(parentId, next.name));
    else if (it->second.first != parentId || it->second.second != next.name)
      next.sealed = true;
  }
  levels.push_back(std::move(next));
  return DosErr::Ok;
}

struct ParsedPath {
  int drive = -1;  // -1: the current drive
  bool absolute = false;
  std::vector<std::string> comps;
};

// Splits at either slash and drops empty parts: "c:\A\\B/" gives drive 2, absolute, and the parts
// A and B. "c:A" is drive 2 but relative, to be resolved from that drive's own current directory.
// "." and ".." are kept as parts for the callers to handle.
ParsedPath ParsePath(std::string_view p) {
  ParsedPath r;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    r.drive = Up(p[0]) - 'A';
    p.remove_prefix(2);
  }
  if (!p.empty() && (p[0] == '\\' || p[0] == '/')) r.absolute = true;
  std::string comp;
  for (char c : p) {
    if (c == '\\' || c == '/') {
      if (!comp.empty()) r.comps.push_back(comp);
      comp.clear();
    } else {
      comp += c;
    }
  }
  if (!comp.empty()) r.comps.push_back(comp);
  return r;
}

// DOS wildcard match of a search pattern against an 8.3 name, as the
// directory search does it: "*" fills the rest of its part with "?".
void Expand(std::string_view s, char out[11], bool pattern) {
  std::memset(out, ' ', 11);
  size_t dot = s.find('.');
  std::string_view b = s.substr(0, dot), e = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  auto fill = [&](std::string_view part, char* dst, size_t n) {
    for (size_t i = 0; i < part.size() && i < n; ++i) {
      if (pattern && part[i] == '*') {
        for (size_t j = i; j < n; ++j) dst[j] = '?';
        return;
      }
      dst[i] = Up(part[i]);
    }
  };
  fill(b, out, 8);
  fill(e, out + 8, 3);
}

bool MatchPattern(std::string_view pattern, std::string_view name) {
  char p[11], n[11];
  Expand(pattern, p, true);
  // The dot entries have no 8.3 form, as splitting at the dot would leave them blank. They
  // therefore match only a pattern that is question marks in all 11 places.
  if (name == "." || name == "..") {
    for (char c : p) if (c != '?') return false;
    return true;
  }
  Expand(name, n, false);
  for (int i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

// A bare "*" must be caught here. Expand would leave its extension blank, and the pattern would
// then match only names without an extension.
bool MatchesAll(std::string_view pattern) {
  return pattern == "*.*" || pattern == "*" || pattern == "????????.???";
}

// A search in progress: the listing it runs over and where it stands.
struct SearchState {
  // A search uses one of these two lists: the host listing when the pointer is set, else the FAT
  // entries. Holding them here lets FindNext go on over the same entries even if the drive's
  // current directory changes in between.
  std::shared_ptr<HostListing> host;
  std::vector<FatDirEntry> fat;
  std::vector<SearchRec> dots;  // "." and ".." of a directory that lists none
  size_t dot = 0, next = 0;
  std::string pattern;
  bool all = false;
  uint8_t mask = 0;
};

bool AttrPasses(uint8_t attr, uint8_t mask) {
  // Hidden (02h), system (04h) and directory (10h) entries pass only if the mask asks for each bit
  // they carry. An attribute of 12h with mask 10h leaves 02h over and is rejected. Read-only and
  // archive bits do not matter, and labels never pass.
  return (attr & 0x16 & ~mask) == 0 && !(attr & 0x08);
}

// The next entry of the search that passes its pattern and mask.
bool NextFound(SearchState& st, SearchRec& r) {
  // The record is filled only when both mask and pattern accept the entry, so a search that runs
  // out leaves the caller's last result as it was.
  auto take = [&](std::string_view name, uint8_t attr, uint16_t date, uint16_t time, uint64_t size) {
    if (!AttrPasses(attr, st.mask) || !(st.all ? true : MatchPattern(st.pattern, name))) return false;
    r.attr = attr;
    r.date = date;
    r.time = time;
    r.size = size;
    r.name.assign(name);
    return true;
  };
  while (st.dot < st.dots.size()) {
    const SearchRec& d = st.dots[st.dot++];
    if (take(d.name, d.attr, d.date, d.time, d.size)) return true;
  }
  if (st.host) {
    const auto& es = st.host->entries;
    while (st.next < es.size()) {
      const HostEntry& e = es[st.next++];
      if (take(e.name, e.attr, e.date, e.time, e.size)) return true;
    }
  } else {
    while (st.next < st.fat.size()) {
      const FatDirEntry& e = st.fat[st.next++];
      if (take(e.name, e.attr, e.date, e.time, e.size)) return true;
    }
  }
  return false;
}

}  // namespace

bool MapDrive(Kivol& k, char letter, std::vector<std::string> sources, std::string& err) {
  EnsureTable(k);
  char L = Up(letter);
  if (L < 'A' || L > 'Z') {
    err = std::string("not a drive letter: ") + letter;
    return false;
  }
  if (sources.empty()) {
    err = std::string("no source for drive ") + L + ":";
    return false;
  }
  // Relative sources are made absolute now, because they are opened again at each mount and would
  // otherwise depend on the process's directory at that time. The slot itself is replaced only
  // after the whole list has been accepted.
  for (std::string& s : sources) {
    if (s.empty()) {
      err = std::string("empty source for drive ") + L + ":";
      return false;
    }
    if (s[0] != '/') {
      char buf[PATH_MAX];
      if (getcwd(buf, sizeof buf)) s = JoinHost(buf, s);
    }
  }
  DriveSlot& slot = k.dos.drives[L - 'A'];
  slot = DriveSlot{};
  slot.sources = std::move(sources);
  ResetDrive(slot);
  struct stat st;
  // Only C: mapped to a single directory takes over the host's current directory; other drives
  // start at their root.
  if (L == 'C' && slot.sources.size() == 1 && stat(slot.sources[0].c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode))
    StartInHostCwd(slot, slot.sources[0]);
  return true;
}

void UnmapDrives(Kivol& k) {
  // The table must count as set up before it is emptied, or the next call would put the default C:
  // back.
  EnsureTable(k);
  for (DriveSlot& s : k.dos.drives) s = DriveSlot{};
}

int FindFirst(Kivol& k, std::string_view pattern, uint8_t attrMask, SearchRec& r) {
  EnsureTable(k);
  // Dropping the old search first means that after a failed FindFirst, FindNext reports no more
  // files instead of continuing an earlier search.
  r.state.reset();
  const int d = k.dos.currentDrive;
  int rc = Mount(k, d);
  if (rc == kIgnored) return DosErr::NoMoreFiles;
  if (rc != DosErr::Ok) return rc;
  DriveSlot& s = k.dos.drives[d];
  auto st = std::make_shared<SearchState>();
  st->pattern.assign(pattern);
  st->all = MatchesAll(pattern);
  st->mask = attrMask;
  const DirLevel& cur = s.cwd.back();
  const bool root = s.cwd.size() == 1;
  auto dot = [&](const char* name, uint16_t date, uint16_t time) {
    SearchRec f;
    f.attr = 0x10;
    f.date = date;
    f.time = time;
    f.name = name;
    st->dots.push_back(std::move(f));
  };
  if (!s.isImage) {
    std::shared_ptr<HostListing> li;
    // A sealed directory gets no listing at all. The pointer stays null, and the search then has
    // only the two dot entries with zero dates to offer.
    if (!cur.sealed) {
      for (;;) {
        int e = HostListingOf(s, s.cwd, s.cwd.size() - 1, li, true);
        if (e == 0) break;
        if (e != EIO) return ErrnoToDos(e);
        switch (DeviceFault(k, d, 11, 2, false)) {
          case Fault::Retry: continue;
          case Fault::Ignore: return DosErr::NoMoreFiles;
          case Fault::Fail: return FailCode(11);
        }
      }
      s.cwd.back().listing = li;
      st->host = li;
    }
    if (!root) {
      dot(".", li ? li->date : 0, li ? li->time : 0);
      dot("..", li ? li->date : 0, li ? li->time : 0);
    }
  } else if (!cur.sealed) {
    // An image directory that can be read supplies its own "." and ".." entries, so none are added
    // here. They are made by hand only for a sealed one.
    rc = ReadFatDirChecked(k, d, cur.cluster, st->fat);
    if (rc == kIgnored) return DosErr::NoMoreFiles;
    if (rc != DosErr::Ok) return rc;
  } else {
    dot(".", 0, 0);
    dot("..", 0, 0);
  }
  // A search with no match at all ends in file not found, whereas running out after a match is
  // reported by FindNext as no more files.
  if (!NextFound(*st, r)) return DosErr::FileNotFound;
  r.state = st;
  return DosErr::Ok;
}

int FindNext(Kivol& k, SearchRec& r) {
  auto* st = static_cast<SearchState*>(r.state.get());
  if (!st || !NextFound(*st, r)) return DosErr::NoMoreFiles;
  return DosErr::Ok;
}

int ChangeDir(Kivol& k, std::string_view path) {
  EnsureTable(k);
  ParsedPath p = ParsePath(path);
  int d = p.drive >= 0 ? p.drive : k.dos.currentDrive;
  DriveSlot& s = k.dos.drives[d];
  if (!SlotExists(s)) return DosErr::InvalidDrive;
  int rc = Mount(k, d);
  // Ignore reports success, yet neither the current drive nor its directory has changed.
  if (rc == kIgnored) return DosErr::Ok;
  if (rc != DosErr::Ok) return rc;
  const bool bare = p.drive < 0 && !p.absolute && p.comps.size() == 1 && p.comps[0] != "." &&
                    p.comps[0] != "..";
  // The path is followed on a copy of the levels, so a part that fails leaves the current
  // directory where it was.
  std::vector<DirLevel> levels;
  if (p.absolute) levels = {s.cwd.front()};
  else levels = s.cwd;
  // A walk moves by single names and "..", and the record of entered directories must outlast
  // those steps to detect loops. Any other form of path begins a new journey and clears it, or a
  // directory legitimately reached by another route could appear sealed.
  if (!bare && !(p.comps.size() == 1 && p.comps[0] == "..")) s.entered.clear();
  for (const std::string& c : p.comps) {
    if (c == ".") continue;
    if (c == "..") {
      if (levels.size() == 1) return DosErr::PathNotFound;
      levels.pop_back();
      continue;
    }
    rc = Descend(k, d, levels, c, bare);
    if (rc == kIgnored) return DosErr::Ok;
    if (rc != DosErr::Ok) return rc;
  }
  // The levels describe the medium they were read from, so they are not stored for a drive that is
  // no longer mounted.
  if (!k.dos.drives[d].mounted) return DosErr::NotReady;  // the medium changed meanwhile
  k.dos.drives[d].cwd = std::move(levels);
  k.dos.currentDrive = d;
  return DosErr::Ok;
}

std::string GetCurrentDir(Kivol& k) {
  EnsureTable(k);
  const DriveSlot& s = k.dos.drives[k.dos.currentDrive];
  std::string r(1, char('A' + k.dos.currentDrive));
  r += ":\\";
  // Separators go only between levels: the root alone gives "C:\", and levels A and B give
  // "C:\A\B".
  for (size_t i = 1; i < s.cwd.size(); ++i) {
    if (i > 1) r += '\\';
    r += s.cwd[i].name;
  }
  return r;
}

int CurrentDrive(const Kivol& k) { return k.dos.currentDrive; }

namespace {

std::string Pad11(std::string_view s) {
  std::string r(s.substr(0, 11));
  r.resize(11, ' ');
  return r;
}

int WriteLabel(Kivol& k, std::string_view label11) {
  EnsureTable(k);
  const int d = k.dos.currentDrive;
  for (;;) {
    int rc = Mount(k, d);
    if (rc == kIgnored) return DosErr::Ok;
    if (rc != DosErr::Ok) return rc;
    DriveSlot& s = k.dos.drives[d];
    // For a host directory this preset fault goes straight to the hook as code 0, so Fail returns
    // error 19. For an image it is handed to the label write, which reports its own fault through
    // it.
    FatFault f{0, 2, true};  // a directory takes no label: write protected
    if (s.isImage) {
      time_t now = time(nullptr);
      uint16_t date = 0, tm = 0;
      DosDateTime(now, date, tm);
      if (FatWriteLabel(*s.fat, Pad11(label11), tm, date, f)) {
        NoteOwnWrite(s);
        return DosErr::Ok;
      }
      // A write that failed may still have changed the image, so its new size and time are
      // recorded here as well.
      NoteOwnWrite(s);
      if (f.code < 0) return DosErr::AccessDenied;  // no room: DOS refuses the name
    }
    switch (DeviceFault(k, d, f.code, f.area, true)) {
      case Fault::Retry: continue;
      case Fault::Ignore: return DosErr::Ok;
      case Fault::Fail: return FailCode(f.code);
    }
  }
}

}  // namespace

int LabelSearch(Kivol& k, std::string& label11) {
  EnsureTable(k);
  const int d = k.dos.currentDrive;
  for (;;) {
    int rc = Mount(k, d);
    if (rc == kIgnored) return DosErr::FileNotFound;
    if (rc != DosErr::Ok) return rc;
    DriveSlot& s = k.dos.drives[d];
    if (!s.isImage) {
      std::string label;
      if (!HostMountLabel(LevelsHostPath(s, s.cwd), label) || label.empty())
        return DosErr::FileNotFound;
      label11 = Pad11(label);
      return DosErr::Ok;
    }
    bool found = false;
    FatDirEntry e;
    FatFault f;
    if (FatFindLabel(*s.fat, found, e, f)) {
      if (!found) return DosErr::FileNotFound;
      // The first 11 bytes of a raw directory entry are its name field, already padded with spaces
      // as the caller expects.
      label11.assign(reinterpret_cast<const char*>(e.raw), 11);
      return DosErr::Ok;
    }
    switch (DeviceFault(k, d, f.code, f.area, false)) {
      case Fault::Retry: s.mounted = false; continue;
      case Fault::Ignore: return DosErr::FileNotFound;
      case Fault::Fail: return FailCode(f.code);
    }
  }
}

int LabelCreate(Kivol& k, std::string_view label11) { return WriteLabel(k, label11); }
int LabelRename(Kivol& k, std::string_view label11) { return WriteLabel(k, label11); }

int GetAllocInfo(Kivol& k, uint64_t& sectorsPerCluster, uint64_t& bytesPerSector) {
  EnsureTable(k);
  const int d = k.dos.currentDrive;
  // The defaults are set before mounting, so an ignored device error still returns one sector of
  // 512 bytes instead of unset values.
  sectorsPerCluster = 1;
  bytesPerSector = 512;
  int rc = Mount(k, d);
  if (rc == kIgnored) return DosErr::Ok;
  if (rc != DosErr::Ok) return rc;
  DriveSlot& s = k.dos.drives[d];
  if (s.isImage) {
    sectorsPerCluster = s.fat->sectorsPerCluster;
    bytesPerSector = s.fat->bytesPerSector;
    return DosErr::Ok;
  }
  struct statvfs sv;
  if (statvfs(LevelsHostPath(s, s.cwd).c_str(), &sv) != 0) return ErrnoToDos(errno);
  // A host block is presented as a cluster of one sector. The fragment size is preferred because
  // statvfs counts its free blocks in that unit; with 4096 bytes and 1000 free blocks the caller
  // arrives at 4,096,000 bytes.
  bytesPerSector = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  return DosErr::Ok;
}

int GetFreeClusters(Kivol& k, uint64_t& freeClusters) {
  EnsureTable(k);
  const int d = k.dos.currentDrive;
  freeClusters = 0;
  for (;;) {
    int rc = Mount(k, d);
    if (rc == kIgnored) return DosErr::Ok;
    if (rc != DosErr::Ok) return rc;
    DriveSlot& s = k.dos.drives[d];
    if (!s.isImage) {
      struct statvfs sv;
      if (statvfs(LevelsHostPath(s, s.cwd).c_str(), &sv) != 0) return ErrnoToDos(errno);
      // Counts the blocks open to unprivileged users, leaving out those the file system reserves.
      freeClusters = sv.f_bavail;
      return DosErr::Ok;
    }
    FatFault f;
    if (FatFreeClusters(*s.fat, freeClusters, f)) return DosErr::Ok;
    switch (DeviceFault(k, d, f.code, f.area, false)) {
      case Fault::Retry: s.mounted = false; continue;
      case Fault::Ignore: freeClusters = 0; return DosErr::Ok;
      case Fault::Fail: return FailCode(f.code);
    }
  }
}

namespace {

constexpr size_t kByteBuf = 64 * 1024;

// A host file, read through a buffer.
struct HostByteFile : ByteFile {
  Kivol* k;
  int drive;
  int fd;
  int64_t size;
  int64_t pos = 0;              // position of the next byte
  int64_t bufStart = 0;
  std::vector<uint8_t> buf;
  HostByteFile(Kivol& kk, int d, int f, int64_t s) : k(&kk), drive(d), fd(f), size(s) {}
  // The reader owns the descriptor handed to its constructor and closes it here.
  ~HostByteFile() override { close(fd); }
  int64_t Size() override { return size; }
  bool Seek(int64_t p) override {
    if (p < 0) return false;
    pos = p;
    return true;
  }
  int ReadByte() override {
    if (pos >= bufStart && pos < bufStart + int64_t(buf.size()))
      return buf[size_t(pos++ - bufStart)];
    if (pos >= size) return -1;
    buf.resize(kByteBuf);
    for (;;) {
      ssize_t r = pread(fd, buf.data(), buf.size(), pos);
      if (r > 0) {
        buf.resize(size_t(r));
        bufStart = pos;
        return buf[size_t(pos++ - bufStart)];
      }
      if (r < 0 && errno == EINTR) continue;
      buf.clear();
      if (r == 0) return -1;  // cut short under us
      switch (DeviceFault(*k, drive, 11, 3, false)) {
        case Fault::Retry: continue;
        // An ignored error costs one byte: it reads as zero and the position moves on, so the next
        // call tries the medium again from there.
        case Fault::Ignore: ++pos; return 0;
        case Fault::Fail: return -1;
      }
    }
  }
};

// A file in an image, read cluster by cluster along its chain.
struct FatByteFile : ByteFile {
  Kivol* k;
  int drive;
  // Sharing the volume keeps it alive for an open file even when the drive is reset or mounted
  // anew.
  std::shared_ptr<FatVolume> v;
  uint32_t first;
  int64_t size;
  std::vector<uint32_t> chain;
  bool haveChain = false;
  int64_t pos = 0;
  int64_t bufStart = -1;
  std::vector<uint8_t> buf;
  FatByteFile(Kivol& kk, int d, std::shared_ptr<FatVolume> vol, uint32_t c, int64_t s)
      : k(&kk), drive(d), v(std::move(vol)), first(c), size(s) {}
  int64_t Size() override { return size; }
  bool Seek(int64_t p) override {
    if (p < 0) return false;
    pos = p;
    return true;
  }
  int ReadByte() override {
    // The size is tested before the buffer, because the buffer holds whole clusters and may
    // contain bytes past the end of the file.
    if (pos >= size) return -1;
    if (bufStart >= 0 && pos >= bufStart && pos < bufStart + int64_t(buf.size()))
      return buf[size_t(pos++ - bufStart)];
    const uint64_t cb = ClusterBytes(*v);
    for (;;) {
      FatFault f{8, 3, false};
      bool ok = true;
      // The cluster chain is followed at the first read, not at opening, and counts as known only
      // once it was followed without a fault; a retry otherwise begins it again.
      if (!haveChain) {
        ok = FatChain(*v, first, chain, f);
        haveChain = ok;
      }
      if (ok) {
        // With clusters of 2048 bytes, position 5000 lies in chain entry 2. The buffer then starts
        // at 4096, and the byte returned is number 904 in it.
        uint64_t idx = uint64_t(pos) / cb;
        if (idx >= chain.size()) {
          f = {8, 3, false};  // the chain ends before the file does
          ok = false;
        } else {
          buf.resize(cb);
          ok = FatRead(*v, ClusterOffset(*v, chain[idx]), buf.data(), cb, 3, f);
          if (ok) {
            bufStart = int64_t(idx * cb);
            return buf[size_t(pos++ - bufStart)];
          }
        }
      }
      // The buffer was resized before the failed read and its contents mean nothing, so it is
      // marked empty before the user is asked.
      buf.clear();
      bufStart = -1;
      switch (DeviceFault(*k, drive, f.code, f.area, false)) {
        case Fault::Retry: continue;
        case Fault::Ignore: ++pos; return 0;
        case Fault::Fail: return -1;
      }
    }
  }
};

}  // namespace

std::unique_ptr<ByteFile> OpenByteFile(Kivol& k, std::string_view name) {
  EnsureTable(k);
  ParsedPath p = ParsePath(name);
  // A bare drive or root names no file.
  if (p.comps.empty()) return nullptr;
  int d = p.drive >= 0 ? p.drive : k.dos.currentDrive;
  int rc = Mount(k, d);
  if (rc != DosErr::Ok) return nullptr;
  DriveSlot& s = k.dos.drives[d];
  std::vector<DirLevel> levels = p.absolute ? std::vector<DirLevel>{s.cwd.front()} : s.cwd;
  for (size_t i = 0; i + 1 < p.comps.size(); ++i) {
    const std::string& c = p.comps[i];
    if (c == ".") continue;
    if (c == "..") {
      if (levels.size() == 1) return nullptr;
      levels.pop_back();
      continue;
    }
    // Passing false for bare lets a file path cross a mount point that a directory walk would find
    // empty.
    if (Descend(k, d, levels, c, false) != DosErr::Ok) return nullptr;
  }
  if (levels.back().sealed) return nullptr;
  const std::string& leaf = p.comps.back();
  if (!s.isImage) {
    std::shared_ptr<HostListing> li;
    if (HostListingOf(s, levels, levels.size() - 1, li) != 0) return nullptr;
    const HostEntry* he = FindHost(*li, leaf);
    if (!he || he->isDir || (he->attr & 0x04)) return nullptr;
    std::string path = JoinHost(LevelsHostPath(s, levels), he->host);
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang here. The test on the
    // open descriptor then turns away whatever is not a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<HostByteFile>(k, d, fd, int64_t(st.st_size));
  }
  std::vector<FatDirEntry> ents;
  if (ReadFatDirChecked(k, d, levels.back().cluster, ents) != DosErr::Ok) return nullptr;
  const FatDirEntry* fe = FindFat(ents, leaf);
  if (!fe || (fe->attr & 0x10)) return nullptr;
  return std::make_unique<FatByteFile>(k, d, s.fat, fe->cluster, int64_t(fe->size));
}

bool UserFileHostPath(Kivol& k, std::string_view name, bool forCreate, std::string& hostPath) {
  EnsureTable(k);
  ParsedPath p = ParsePath(name);
  if (p.comps.empty()) return false;
  int d = p.drive >= 0 ? p.drive : k.dos.currentDrive;
  const DriveSlot& s = k.dos.drives[d];
  // This path does not go through Mount, so it never raises a device error; a missing medium or an
  // image simply gives false.
  if (!SlotExists(s) || s.inserted >= s.sources.size()) return false;
  struct stat st;
  if (stat(s.sources[s.inserted].c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The host names from the root down.
  std::vector<std::string> hosts;
  // A relative name starts from the current directory of the drive it names, or of the current
  // drive if it names none.
  if (!p.absolute && !s.cwd.empty())
    for (size_t i = 1; i < s.cwd.size(); ++i) hosts.push_back(s.cwd[i].host);
  auto pathOf = [&](const std::vector<std::string>& h) {
    std::string r = s.sources[s.inserted];
    for (const std::string& c : h) r = JoinHost(r, c);
    return r;
  };
  for (size_t i = 0; i < p.comps.size(); ++i) {
    const std::string& c = p.comps[i];
    const bool last = i + 1 == p.comps.size();
    if (c == "." && !last) continue;
    if (c == ".." && !last) {
      if (hosts.empty()) return false;
      hosts.pop_back();
      continue;
    }
    // As the last part, "." and ".." name a directory and cannot be a user's file.
    if (c == "." || c == "..") return false;
    std::string dir = pathOf(hosts);
    struct stat cs;
    // A name that exists exactly as typed wins without a listing. Using lstat lets a link with a
    // missing target count as existing; otherwise the listing is searched without regard to case
    // and by short name.
    if (lstat(JoinHost(dir, c).c_str(), &cs) == 0) {
      hosts.push_back(c);
    } else {
      HostListing li;
      const HostEntry* he = nullptr;
      if (ListHostDir(dir, li) == 0) he = FindHost(li, c);
      if (he) hosts.push_back(he->host);
      else if (last && forCreate) hosts.push_back(c);
      else return false;
    }
    // Here stat follows links, so a link to a directory may stand in the middle of a path. A new
    // name is accepted only as the last part, which means directories are never invented.
    if (!last) {
      struct stat ds;
      if (stat(pathOf(hosts).c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) return false;
    }
  }
  hostPath = pathOf(hosts);
  return true;
}

bool DisketteInDrive(Kivol& k, int drive, std::string& name, size_t& number, size_t& count) {
  EnsureTable(k);
  if (drive < 0 || drive >= 26) return false;
  const DriveSlot& s = k.dos.drives[drive];
  // Only a drive with at least two sources is treated as a set of diskettes.
  if (s.sources.size() < 2) return false;
  count = s.sources.size();
  // Numbers start at 1. Once the last of three diskettes has been taken out, the index is 3, so
  // the number is 4 of 3 and the name stays empty.
  number = s.inserted + 1;
  name.clear();
  if (s.inserted < count) {
    const std::string& src = s.sources[s.inserted];
    name = src.substr(src.find_last_of('/') + 1);
  }
  return true;
}

void VolumeJoined(Kivol& k, int drive) {
  EnsureTable(k);
  if (drive < 0 || drive >= 26) return;
  DriveSlot& s = k.dos.drives[drive];
  if (s.sources.size() < 2 || s.inserted >= s.sources.size()) return;
  // The index may move one past the last source, which Mount reports as drive not ready. The reset
  // drops the old volume and current directory, since they belong to the diskette just removed.
  ++s.inserted;
  ResetDrive(s);
}
