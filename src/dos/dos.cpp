// The drive table and the DOS services on top of the media in the drives:
// paths, wildcards, loops and the device-error dialogue, once for every kind.
#include "dos/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sstream>

#include "dos/runerror.h"
#include "dos/deverr.h"
#include "media/host_listing.h"
#include "media/medium.h"
#include "media/readahead.h"
#include "media/shortname.h"
#include "dos/state.h"

namespace {

constexpr int kIgnored = -1;       // the user answered Ignore: report success

// ---------------------------------------------------------------------------
// Device errors. Linux failures become the DOS critical-error codes, with the
// extended code, class, suggested action and locus DOS reports for them:
//
//   what happened                          code ext class          action          locus
//   no medium: image or directory missing,  2    21  5 hardware     7 retry after   2 block
//     last diskette taken out                                        user action
//   write-protected image, label on a       0    19  11 media       7 retry after   2 block
//     host directory or a CD                                         user action
//   no file system known in the image       7    26  11 media       7 retry after   2 block
//   short read, impossible record in image  8    27  11 media       4 abort         2 block
//   EIO or a failed write                   10   29  5 hardware     4 abort         2 block
//   EIO on a read                           11   30  5 hardware     4 abort         2 block
//   anything else                           12   31  13 unknown     4 abort         2 block
//
// Abort ends the run with the run-time error 150 + code (150 write
// protected, 152 drive not ready, 157 unknown media, 158 sector not found,
// 160 write fault, 161 read fault, 162 general failure).
// ---------------------------------------------------------------------------

enum class Fault { Retry, Ignore, Fail };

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

Fault DeviceFault(DosState& dos, int drive, int code, int area, bool write) {
  switch (ReportDeviceError(dos.deviceError, MakeDeviceError(drive, code, area, write))) {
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

std::string JoinHost(const std::string& base, std::string_view name) {
  std::string p = base;
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

// The host's current directory as levels under the directory src, if
// inside: each found by its path alone, its DOS name looked up when first
// asked for, so that starting costs no listing of the folders on the way.
void StartInHostCwd(DriveSlot& s, const std::string& src) {
  s.cwd = {RootLevel()};
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return;
  std::string cwd = buf, root = src;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root != "/") {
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
    l.name = ShortNameCandidate(comp, valid);
    l.namePending = true;
    path = JoinHost(path, comp);
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &sx) == 0) {
      l.dir.dev = uint64_t(sx.stx_dev_major) << 32 | sx.stx_dev_minor;  // as listings give devices
      l.dir.ino = sx.stx_ino;
    }
    l.dir.hostPath = path;
    s.cwd.push_back(std::move(l));
  }
}

// The DOS names of the levels StartInHostCwd left to be looked up: the
// short names the listings of the folders above give them.
void NameLevels(DosState& dos, DriveSlot& s) {
  for (DirLevel& l : s.cwd) {
    if (!l.namePending) continue;
    const std::string& p = l.dir.hostPath;
    std::string parent = p.substr(0, p.size() - l.host.size());
    if (parent.size() > 1) parent.pop_back();
    l.name = HostShortName(parent, l.host, dos.hostLookups);
    l.namePending = false;
  }
}

void ResetDrive(DriveSlot& s) {
  s.mounted = false;
  s.medium.reset();
  s.cwd = {RootLevel()};
  s.entered.clear();
}

void EnsureTable(DosState& dos) {
  ++dos.call;  // every service begins here
  if (dos.ready) return;
  dos.ready = true;
  DriveSlot& c = dos.drives[2];
  c.sources = {"/"};
  c.inserted = 0;
  ResetDrive(c);
  StartInHostCwd(c, "/");
}

bool SlotExists(const DriveSlot& s) { return !s.sources.empty(); }

// The device-error loop: attempt() until it succeeds (Ok) or fails with a
// plain DOS error, or else the dialogue's answer: Retry runs again after
// again(), Ignore gives kIgnored, Fail the failed operation's error.
template <class Attempt, class Again>
int UntilAnswered(DosState& dos, int d, bool write, Attempt attempt, Again again) {
  for (;;) {
    MediumFault f;
    if (attempt(f)) return DosErr::Ok;
    if (f.dosErr) return f.dosErr;
    switch (DeviceFault(dos, d, f.code, f.area, write)) {
      case Fault::Retry: again(); continue;
      case Fault::Ignore: return kIgnored;
      case Fault::Fail: return FailCode(f.code);
    }
  }
}

// The medium in drive d, opened if it is new: true, or false with the fault
// (2 not ready when the drive is empty or its source is missing).
// The medium is looked at once in a service call: the steps of one call
// all see the medium the call began with.
bool TryMount(DriveSlot& s, uint64_t call, MediumFault& f) {
  if (s.mounted && s.medium && s.checkedIn == call) return true;
  if (s.inserted >= s.sources.size()) {
    f = {2, 0, false, 0};
    return false;
  }
  const std::string& src = s.sources[s.inserted];
  struct stat st;
  if (stat(src.c_str(), &st) != 0) {
    f = {errno == EIO ? 11 : 2, 0, false, 0};
    return false;
  }
  s.checkedIn = call;
  if (s.mounted && s.medium && s.medium->StillInserted(st)) return true;
  if (s.mounted) ResetDrive(s);
  std::unique_ptr<Medium> m = OpenMedium(src, st, f);
  if (!m) return false;
  s.medium = std::move(m);
  s.mounted = true;
  s.cwd.front().dir = s.medium->Root();
  return true;
}

// Makes sure the medium of drive d is there and known. Ok, InvalidDrive,
// another DOS error code after the device-error hook, or kIgnored.
int Mount(DosState& dos, int d) {
  DriveSlot& s = dos.drives[d];
  if (!SlotExists(s)) return DosErr::InvalidDrive;
  if (s.cwd.empty()) s.cwd = {RootLevel()};
  return UntilAnswered(dos, d, false, [&](MediumFault& f) { return TryMount(s, dos.call, f); }, [] {});
}

// Runs op on the medium of drive d, answering its device errors; a Retry
// opens the medium afresh.
template <class Op>
int OnMedium(DosState& dos, int d, bool write, Op op) {
  DriveSlot& s = dos.drives[d];
  return UntilAnswered(
      dos, d, write,
      [&](MediumFault& f) {
        if (int rc = Mount(dos, d); rc != DosErr::Ok) {
          f.dosErr = rc;
          return false;
        }
        return op(*s.medium, f);
      },
      [&] { s.mounted = false; });
}

// Descends from levels into the directory comp. bare: a single name from
// the current directory, as the walk does it; a mount point met so reads as
// empty (the walk stays on its volume).
int Descend(DosState& dos, int d, std::vector<DirLevel>& levels, std::string_view comp, bool bare) {
  if (levels.back().sealed) return DosErr::PathNotFound;
  MediumEntry e;
  bool found = false;
  int rc = OnMedium(dos, d, false, [&](Medium& m, MediumFault& f) {
    return m.Find(levels.back().dir, comp, e, found, f);
  });
  if (rc != DosErr::Ok) return rc;
  if (!found || !e.isDir) return DosErr::PathNotFound;
  DriveSlot& s = dos.drives[d];
  Medium& m = *s.medium;
  DirLevel next;
  next.name = e.name;
  next.host = e.realName;
  next.sealed = e.link || (e.mountPoint && bare) || levels.size() >= m.MaxDepth();
  if (levels.size() >= m.MaxDepth()) ++dos.tooDeep;
  for (const DirLevel& l : levels)
    if (l.dir.dev == e.dev && l.dir.ino == e.ino) next.sealed = true;  // a directory inside itself
  MediumFault f;
  if (!m.Enter(levels.back().dir, e, next.dir, next.sealed, f)) {
    if (f.tooDeep) ++dos.tooDeep;
    return f.dosErr ? f.dosErr : FailCode(f.code);
  }
  if (!next.sealed) {
    // A directory reached again from another place is a loop; in a volume
    // read, reached again at all (a second entry of the same name leads to
    // it as the first did), it is read once.
    std::pair<uint64_t, uint64_t> id{e.dev, e.ino};
    uint64_t parentId = levels.back().dir.ino;
    auto it = s.entered.find(id);
    if (it == s.entered.end())
      s.entered.emplace(id, std::make_pair(parentId, next.name));
    else if ((dos.walking && dos.walking == s.medium) || it->second.first != parentId ||
             it->second.second != next.name)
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

ParsedPath ParsePath(std::string_view p) {
  ParsedPath r;
  // A bare name, as the walk gives: one component, as it is.
  if (!p.empty() && p.find_first_of("\\/:") == std::string_view::npos) {
    r.comps.emplace_back(p);
    return r;
  }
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
  if (name == "." || name == "..") {
    for (char c : p) if (c != '?') return false;
    return true;
  }
  Expand(name, n, false);
  for (int i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

bool MatchesAll(std::string_view pattern) {
  return pattern == "*.*" || pattern == "*" || pattern == "????????.???";
}

// A search in progress: the listing it runs over and where it stands.
struct SearchState {
  std::shared_ptr<const MediumListing> listing;
  std::vector<SearchRec> dots;  // "." and ".." of a directory that lists none
  size_t dot = 0, next = 0;
  std::string pattern;
  bool all = false;
  uint8_t mask = 0;
};

bool AttrPasses(uint8_t attr, uint8_t mask) {
  return (attr & 0x16 & ~mask) == 0 && !(attr & 0x08);
}

// The next entry of the search that passes its pattern and mask.
bool NextFound(SearchState& st, SearchRec& r) {
  auto take = [&](std::string_view name, std::string_view real, uint8_t attr, uint16_t date,
                  uint16_t time, uint64_t size, int64_t mtime) {
    if (!AttrPasses(attr, st.mask) || !(st.all ? true : MatchPattern(st.pattern, name))) return false;
    r.attr = attr;
    r.date = date;
    r.time = time;
    r.size = size;
    r.mtime = mtime;
    // An 8.3 name fits the string's own buffer: copied in place, without
    // the general assignment's checks.
    if (name.size() <= r.name.capacity()) {
      r.name.resize(name.size());
      std::memcpy(r.name.data(), name.data(), name.size());
    } else {
      r.name.assign(name);
    }
    if (r.wantRealName) r.realName.assign(real.empty() ? name : real);
    return true;
  };
  while (st.dot < st.dots.size()) {
    const SearchRec& d = st.dots[st.dot++];
    if (take(d.name, d.name, d.attr, d.date, d.time, d.size, d.mtime)) return true;
  }
  if (!st.listing) return false;
  const auto& es = st.listing->entries;
  while (st.next < es.size()) {
    const MediumEntry& e = es[st.next++];
    if (take(e.name, e.realName, e.attr, e.date, e.time, e.size, e.mtime)) return true;
  }
  return false;
}

}  // namespace

bool MapDrive(DosState& dos, char letter, std::vector<std::string> sources, std::string& err) {
  EnsureTable(dos);
  char L = Up(letter);
  if (L < 'A' || L > 'Z') {
    err = std::string("not a drive letter: ") + letter;
    return false;
  }
  if (sources.empty()) {
    err = std::string("no source for drive ") + L + ":";
    return false;
  }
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
  // Only a directory, a disk image or a block device can be a drive: a FIFO
  // would hold the program in open() until someone writes to it.
  for (const std::string& s : sources) {
    struct stat st;
    if (stat(s.c_str(), &st) != 0) continue;  // not there yet: the drive is not ready
    if (const char* what = SourceKindProblem(st)) {
      err = std::string("drive ") + L + ": " + s + " is " + what +
            ", not a directory, a disk image or a block device";
      return false;
    }
  }
  DriveSlot& slot = dos.drives[L - 'A'];
  slot = DriveSlot{};
  slot.sources = std::move(sources);
  ResetDrive(slot);
  struct stat st;
  if (L == 'C' && slot.sources.size() == 1 && stat(slot.sources[0].c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode))
    StartInHostCwd(slot, slot.sources[0]);
  return true;
}

void UnmapDrives(DosState& dos) {
  EnsureTable(dos);
  for (DriveSlot& s : dos.drives) s = DriveSlot{};
}

int FindFirst(DosState& dos, std::string_view pattern, uint8_t attrMask, SearchRec& r) {
  EnsureTable(dos);
  r.state.reset();
  const int d = dos.currentDrive;
  int rc = Mount(dos, d);
  if (rc == kIgnored) return DosErr::NoMoreFiles;
  if (rc != DosErr::Ok) return rc;
  auto st = std::make_shared<SearchState>();
  st->pattern.assign(pattern);
  st->all = MatchesAll(pattern);
  st->mask = attrMask;
  if (!dos.drives[d].cwd.back().sealed) {
    rc = OnMedium(dos, d, false, [&](Medium& m, MediumFault& f) {
      return m.List(dos.drives[d].cwd.back().dir, st->listing, f);
    });
    if (rc == kIgnored) return DosErr::NoMoreFiles;
    if (rc != DosErr::Ok) return rc;
  }
  // "." and ".." for a subdirectory whose medium lists none, and for one
  // that reads as empty.
  const MediumListing* li = st->listing.get();
  if (!li || (!li->listsDots && dos.drives[d].cwd.size() > 1)) {
    st->dots.reserve(2);
    for (const char* name : {".", ".."}) {
      SearchRec f;
      f.attr = 0x10;
      f.date = li ? li->date : 0;
      f.time = li ? li->time : 0;
      f.name = name;
      st->dots.push_back(std::move(f));
    }
  }
  if (!NextFound(*st, r)) return DosErr::FileNotFound;
  r.state = st;
  return DosErr::Ok;
}

int FindNext(DosState& dos, SearchRec& r) {
  auto* st = static_cast<SearchState*>(r.state.get());
  if (!st || !NextFound(*st, r)) return DosErr::NoMoreFiles;
  return DosErr::Ok;
}

int ChangeDir(DosState& dos, std::string_view path) {
  EnsureTable(dos);
  ParsedPath p = ParsePath(path);
  int d = p.drive >= 0 ? p.drive : dos.currentDrive;
  DriveSlot& s = dos.drives[d];
  if (!SlotExists(s)) return DosErr::InvalidDrive;
  // The walk of a volume read steps into a directory and back out of it
  // on the look at the medium its last search took.
  const bool single = p.drive < 0 && !p.absolute && p.comps.size() == 1;
  const bool walk = dos.walking && dos.walking == s.medium;
  if (walk && s.mounted && single) s.checkedIn = dos.call;
  int rc = Mount(dos, d);
  if (rc == kIgnored) return DosErr::Ok;
  if (rc != DosErr::Ok) return rc;
  const bool bare = single && p.comps[0] != "." && p.comps[0] != "..";
  // Those steps change the current directory in place: a level more, or
  // one less, and the levels above as they are.
  if (walk && (bare || (single && p.comps[0] == ".."))) {
    if (!bare) {
      if (s.cwd.size() == 1) return DosErr::PathNotFound;
      if (!s.mounted) return DosErr::NotReady;
      s.cwd.pop_back();
    } else {
      rc = Descend(dos, d, s.cwd, p.comps[0], true);
      if (rc == kIgnored) return DosErr::Ok;
      if (rc != DosErr::Ok) return rc;
      if (!s.mounted) {  // the medium changed meanwhile
        s.cwd.pop_back();
        return DosErr::NotReady;
      }
    }
    dos.currentDrive = d;
    return DosErr::Ok;
  }
  std::vector<DirLevel> levels;
  if (p.absolute) levels = {s.cwd.front()};
  else levels = s.cwd;
  if (!bare && !(p.comps.size() == 1 && p.comps[0] == "..")) s.entered.clear();
  for (const std::string& c : p.comps) {
    if (c == ".") continue;
    if (c == "..") {
      if (levels.size() == 1) return DosErr::PathNotFound;
      levels.pop_back();
      continue;
    }
    rc = Descend(dos, d, levels, c, bare);
    if (rc == kIgnored) return DosErr::Ok;
    if (rc != DosErr::Ok) return rc;
  }
  if (!dos.drives[d].mounted) return DosErr::NotReady;  // the medium changed meanwhile
  dos.drives[d].cwd = std::move(levels);
  dos.currentDrive = d;
  return DosErr::Ok;
}

std::string GetCurrentDir(DosState& dos) {
  EnsureTable(dos);
  DriveSlot& s = dos.drives[dos.currentDrive];
  NameLevels(dos, s);
  std::string r(1, char('A' + dos.currentDrive));
  r += ":\\";
  for (size_t i = 1; i < s.cwd.size(); ++i) {
    if (i > 1) r += '\\';
    r += s.cwd[i].name;
  }
  return r;
}

int CurrentDrive(const DosState& dos) { return dos.currentDrive; }

namespace {

int WriteLabel(DosState& dos, std::string_view label11) {
  EnsureTable(dos);
  const int d = dos.currentDrive;
  int rc = OnMedium(dos, d, true, [&](Medium& m, MediumFault& f) {
    return m.WriteLabel(dos.drives[d].cwd.back().dir, label11, f);
  });
  return rc == kIgnored ? DosErr::Ok : rc;
}

}  // namespace

int LabelSearch(DosState& dos, std::string& label11) {
  EnsureTable(dos);
  const int d = dos.currentDrive;
  bool found = false;
  std::string label;
  int rc = OnMedium(dos, d, false, [&](Medium& m, MediumFault& f) {
    return m.Label(dos.drives[d].cwd.back().dir, label, found, f);
  });
  if (rc == kIgnored || (rc == DosErr::Ok && !found)) return DosErr::FileNotFound;
  if (rc != DosErr::Ok) return rc;
  label11 = label;
  return DosErr::Ok;
}

int VolumeIdentity(DosState& dos, MediumIdentity& id) {
  EnsureTable(dos);
  const int d = dos.currentDrive;
  id = {};
  int rc = OnMedium(dos, d, false, [&](Medium& m, MediumFault& f) {
    return m.Identity(dos.drives[d].cwd.back().dir, id, f);
  });
  return rc == kIgnored ? DosErr::Ok : rc;
}

int CurrentMedium(DosState& dos, std::shared_ptr<Medium>& medium, DirRef& at) {
  EnsureTable(dos);
  const int d = dos.currentDrive;
  if (int rc = Mount(dos, d); rc != DosErr::Ok) return rc == kIgnored ? DosErr::NotReady : rc;
  DriveSlot& s = dos.drives[d];
  if (s.cwd.back().sealed) return DosErr::PathNotFound;
  medium = s.medium;
  at = s.cwd.back().dir;
  return DosErr::Ok;
}

int LabelCreate(DosState& dos, std::string_view label11) { return WriteLabel(dos, label11); }
int LabelRename(DosState& dos, std::string_view label11) { return WriteLabel(dos, label11); }

int GetAllocInfo(DosState& dos, uint64_t& sectorsPerCluster, uint64_t& bytesPerSector) {
  EnsureTable(dos);
  const int d = dos.currentDrive;
  sectorsPerCluster = 1;
  bytesPerSector = 512;
  int rc = OnMedium(dos, d, false, [&](Medium& m, MediumFault& f) {
    return m.Geometry(dos.drives[d].cwd.back().dir, sectorsPerCluster, bytesPerSector, f);
  });
  return rc == kIgnored ? DosErr::Ok : rc;
}

int GetFreeClusters(DosState& dos, uint64_t& freeClusters) {
  EnsureTable(dos);
  const int d = dos.currentDrive;
  freeClusters = 0;
  int rc = OnMedium(dos, d, false, [&](Medium& m, MediumFault& f) {
    return m.FreeClusters(dos.drives[d].cwd.back().dir, freeClusters, f);
  });
  if (rc == kIgnored) {
    freeClusters = 0;
    return DosErr::Ok;
  }
  return rc;
}

namespace {

constexpr int64_t kByteBuf = 64 * 1024;

// A file of a drive read through a buffer; a device error on the way goes
// to the dialogue: Ignore reads the failed byte as 0, Fail ends the file.
struct DriveByteFile : ByteFile {
  DosState* dos;
  int drive;
  std::unique_ptr<MediumFile> file;
  int64_t size;
  int64_t pos = 0;       // position of the next byte
  int64_t bufStart = 0;
  std::vector<uint8_t> buf;
  DriveByteFile(DosState& dd, int d, std::unique_ptr<MediumFile> f)
      : dos(&dd), drive(d), file(std::move(f)), size(file->Size()) {}
  int64_t Size() override { return size; }
  bool Seek(int64_t p) override {
    if (p < 0) return false;
    pos = p;
    return true;
  }
  int ReadByte() override {
    if (pos >= size) return -1;
    if (!Buffered()) {
      buf.resize(size_t(std::min(kByteBuf, size - pos)));
      int64_t got = Fetch(buf.data(), int64_t(buf.size()));
      buf.resize(size_t(std::max<int64_t>(got, 0)));
      bufStart = pos;
      if (got <= 0) return got == 0 ? -1 : 0;  // the end, or an ignored fault
    }
    return buf[size_t(pos++ - bufStart)];
  }
  // Large reads go straight into the caller's buffer.
  int64_t Read(void* out, int64_t n) override {
    auto* o = static_cast<uint8_t*>(out);
    int64_t got = 0;
    while (got < n && pos < size) {
      if (Buffered()) {
        int64_t m = std::min(n - got, bufStart + int64_t(buf.size()) - pos);
        std::memcpy(o + got, buf.data() + (pos - bufStart), size_t(m));
        pos += m;
        got += m;
      } else if (n - got < kByteBuf) {
        int b = ReadByte();
        if (b < 0) break;
        o[got++] = uint8_t(b);
      } else {
        int64_t r = Fetch(o + got, std::min(n - got, size - pos));
        if (r == 0) break;
        if (r < 0) {
          o[got++] = 0;  // ignored: the failed byte reads as 0
          continue;
        }
        pos += r;
        got += r;
      }
    }
    return got;
  }

 private:
  bool Buffered() const { return pos >= bufStart && pos < bufStart + int64_t(buf.size()); }
  // Up to n bytes at pos: the count, 0 at the end or after Fail, -1 when the
  // user ignored a fault (the byte at pos reads as 0).
  int64_t Fetch(uint8_t* dst, int64_t n) {
    int64_t got = 0;
    int rc = UntilAnswered(
        *dos, drive, false,
        [&](MediumFault& f) {
          got = file->ReadAt(pos, dst, size_t(n), f);
          return got >= 0;
        },
        [] {});
    if (rc == kIgnored) {
      pos++;
      return -1;
    }
    return rc == DosErr::Ok ? got : 0;
  }
};

}  // namespace

std::unique_ptr<ByteFile> OpenByteFile(DosState& dos, std::string_view name) {
  EnsureTable(dos);
  ParsedPath p = ParsePath(name);
  if (p.comps.empty()) return nullptr;
  int d = p.drive >= 0 ? p.drive : dos.currentDrive;
  if (Mount(dos, d) != DosErr::Ok) return nullptr;
  DriveSlot& s = dos.drives[d];
  std::vector<DirLevel> levels = p.absolute ? std::vector<DirLevel>{s.cwd.front()} : s.cwd;
  for (size_t i = 0; i + 1 < p.comps.size(); ++i) {
    const std::string& c = p.comps[i];
    if (c == ".") continue;
    if (c == "..") {
      if (levels.size() == 1) return nullptr;
      levels.pop_back();
      continue;
    }
    if (Descend(dos, d, levels, c, false) != DosErr::Ok) return nullptr;
  }
  if (levels.back().sealed) return nullptr;
  MediumEntry e;
  bool found = false;
  int rc = OnMedium(dos, d, false, [&](Medium& m, MediumFault& f) {
    return m.Find(levels.back().dir, p.comps.back(), e, found, f);
  });
  if (rc != DosErr::Ok || !found || e.isDir) return nullptr;
  MediumFault f;
  std::unique_ptr<MediumFile> mf = s.medium->Open(levels.back().dir, e, f);
  if (!mf) return nullptr;
  return std::make_unique<DriveByteFile>(dos, d, std::move(mf));
}

UserFile FindUserFile(DosState& dos, std::string_view name, std::string& hostPath) {
  EnsureTable(dos);
  ParsedPath p = ParsePath(name);
  if (p.comps.empty()) return UserFile::None;
  int d = p.drive >= 0 ? p.drive : dos.currentDrive;
  const DriveSlot& s = dos.drives[d];
  if (!SlotExists(s) || s.inserted >= s.sources.size()) return UserFile::None;
  struct stat st;
  if (stat(s.sources[s.inserted].c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return UserFile::None;
  // The host names from the root down.
  std::vector<std::string> hosts;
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
      if (hosts.empty()) return UserFile::None;
      hosts.pop_back();
      continue;
    }
    if (c == "." || c == "..") return UserFile::None;
    std::string real;
    if (FindHostName(pathOf(hosts), c, real, dos.hostLookups) == 0) {
      hosts.push_back(real);
    } else if (last) {
      hosts.push_back(c);
      hostPath = pathOf(hosts);
      return UserFile::New;
    } else {
      return UserFile::None;
    }
    if (!last) {
      struct stat ds;
      if (stat(pathOf(hosts).c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) return UserFile::None;
    }
  }
  hostPath = pathOf(hosts);
  return UserFile::Found;
}

bool UserFileHostPath(DosState& dos, std::string_view name, bool forCreate, std::string& hostPath) {
  std::string found;
  const UserFile at = FindUserFile(dos, name, found);
  if (at != UserFile::Found && !(forCreate && at == UserFile::New)) return false;
  hostPath = std::move(found);
  return true;
}

void BeginVolumeRead(DosState& dos) {
  EndVolumeRead(dos);
  const int d = dos.currentDrive;
  if (Mount(dos, d) != DosErr::Ok) return;
  dos.walking = dos.drives[d].medium;
  dos.drives[d].entered.clear();  // each directory once in this read
  dos.walking->BeginWalk(dos.jobs > 0 ? dos.jobs : DefaultReadAheadJobs());
}

void EndVolumeRead(DosState& dos) {
  if (dos.walking) dos.walking->EndWalk();
  dos.walking.reset();
}

bool DisketteInDrive(DosState& dos, int drive, std::string& name, size_t& number, size_t& count) {
  EnsureTable(dos);
  if (drive < 0 || drive >= 26) return false;
  const DriveSlot& s = dos.drives[drive];
  if (s.sources.size() < 2) return false;
  count = s.sources.size();
  number = s.inserted + 1;
  name.clear();
  if (s.inserted < count) {
    const std::string& src = s.sources[s.inserted];
    name = src.substr(src.find_last_of('/') + 1);
  }
  return true;
}

void VolumeJoined(DosState& dos, int drive) {
  EnsureTable(dos);
  if (drive < 0 || drive >= 26) return;
  DriveSlot& s = dos.drives[drive];
  if (s.sources.size() < 2 || s.inserted >= s.sources.size()) return;
  ++s.inserted;
  ResetDrive(s);
}
