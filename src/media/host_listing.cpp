#include "media/host_listing.h"

#include "media/identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <sys/syscall.h>

#include "cp437/text.h"
#include "media/shortname.h"

namespace {

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME |
                                STATX_CTIME | STATX_BTIME;

int64_t Ns(const statx_timestamp& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

using DayCache = LocalDays::Day;

// DosDateTime through the day kept in dc, which the day of t replaces when
// it is another.
void DosDateTimeIn(time_t t, uint16_t& date, uint16_t& time, DayCache& dc) {
  if (t >= dc.dayStart && t < dc.dayEnd) {
    long s = long(t - dc.dayStart);
    date = dc.date;
    time = uint16_t(((s / 3600) << 11) | (((s / 60) % 60) << 5) | ((s % 60) / 2));
    return;
  }
  struct tm tm {};
  if (!localtime_r(&t, &tm)) tm.tm_year = t < 0 ? 0 : 300;
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  if (year > 2107) {
    date = uint16_t((127 << 9) | (12 << 5) | 31);
    time = uint16_t((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  // Cache the day only when it has no clock change in it (24 plain hours).
  time_t start = t - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  struct tm check {};
  time_t end = start + 86400;
  if (localtime_r(&end, &check) && check.tm_hour == 0 && check.tm_min == 0 && check.tm_sec == 0 &&
      tm.tm_isdst == check.tm_isdst) {
    dc.dayStart = start;
    dc.dayEnd = end;
    dc.date = date;
  }
}

}  // namespace

// Converting a time to local time costs; the files of one directory mostly
// share a few days, so the broken-down start of the last day is kept.
void DosDateTime(time_t t, uint16_t& date, uint16_t& time) {
  thread_local DayCache dc;
  DosDateTimeIn(t, date, time, dc);
}

void DosDateTime(time_t t, uint16_t& date, uint16_t& time, LocalDays& days) {
  const int64_t utcDay = t / 86400 - (t % 86400 < 0);
  DosDateTimeIn(t, date, time, days.days[static_cast<uint64_t>(utcDay) % days.days.size()]);
}

int64_t DosWordsToTime(uint16_t date, uint16_t time) {
  const int mon = (date >> 5) & 15, day = date & 31;
  if (date == 0 || mon < 1 || mon > 12 || day < 1) return INT64_MIN;
  struct tm tm {};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  return t == time_t(-1) ? INT64_MIN : int64_t(t);
}

int ParseDosAttrib(const char* value, size_t len) {
  if (len < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return -1;
  unsigned v = 0;
  size_t i = 2;
  for (; i < len && i < 10; ++i) {
    char c = value[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
          : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + unsigned(d);
  }
  if (i == 2) return -1;
  return int(v & 0x27);
}

namespace {

bool SameState(const struct statx& sx, const HostListing& l) {
  return sx.stx_ino == l.ino && (uint64_t(sx.stx_dev_major) << 32 | sx.stx_dev_minor) == l.dev &&
         Ns(sx.stx_mtime) == l.mtimeNs && Ns(sx.stx_ctime) == l.ctimeNs;
}

}  // namespace

bool HostListingCurrent(const std::string& hostPath, const HostListing& l) {
  struct statx sx;
  if (statx(AT_FDCWD, hostPath.c_str(), 0, STATX_INO | STATX_MTIME | STATX_CTIME, &sx) != 0)
    return false;
  return SameState(sx, l);
}

bool HostListingCurrentFd(int dfd, const HostListing& l) {
  struct statx sx;
  if (statx(dfd, "", AT_EMPTY_PATH, STATX_INO | STATX_MTIME | STATX_CTIME, &sx) != 0) return false;
  return SameState(sx, l);
}

namespace {

// getxattrat(2) looks a name up from the directory already open, which
// saves the walk of the whole path; older kernels lack it.
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif
std::atomic<bool> gHaveGetxattrat{true};

ssize_t GetDosAttribRaw(int dfd, std::string& path, size_t base, const char* name, char* val,
                        size_t size) {
  if (gHaveGetxattrat.load(std::memory_order_relaxed)) {
    XattrArgs a{reinterpret_cast<uint64_t>(val), uint32_t(size), 0};
    long r = syscall(SYS_getxattrat, dfd, name, 0, "user.DOSATTRIB", &a, sizeof a);
    if (r >= 0 || errno != ENOSYS) return ssize_t(r);
    gHaveGetxattrat.store(false);
  }
  path.resize(base);
  path += name;
  return getxattr(path.c_str(), "user.DOSATTRIB", val, size);
}

// How the names of one range of a listing have met user.DOSATTRIB: whether
// the file system keeps it, and whether one of them had it.
struct DosAttribState {
  bool supported = true;
  bool seen = false;
};

// The DOS bits of a name's user.DOSATTRIB, or -1. path holds the directory
// followed by "/".
int DosAttribOf(int dfd, std::string& path, size_t base, const char* name, DosAttribState& st) {
  if (!st.supported) return -1;
  char val[256];
  ssize_t r;
  if (st.seen) {
    r = GetDosAttribRaw(dfd, path, base, name, val, sizeof val);
  } else {
    // Where none has had it yet, its size alone is asked for, which spares
    // the kernel a buffer for a value most files do not have.
    r = GetDosAttribRaw(dfd, path, base, name, nullptr, 0);
    if (r > 0) {
      st.seen = true;
      r = GetDosAttribRaw(dfd, path, base, name, val, sizeof val);
    }
  }
  if (r < 0 && errno == ERANGE) {
    std::vector<char> big(65536);
    r = GetDosAttribRaw(dfd, path, base, name, big.data(), big.size());
    if (r > 0) {
      r = std::min<ssize_t>(r, ssize_t(sizeof val));
      std::memcpy(val, big.data(), size_t(r));
    }
  }
  if (r > 0) return ParseDosAttrib(val, size_t(r));
  if (r < 0 && (errno == ENOTSUP || errno == ENOSYS)) st.supported = false;  // none kept here
  return -1;
}

}  // namespace

namespace {

// One name of a directory as DOS sees it, into e; false when it is gone
// meanwhile. path holds the directory followed by "/" up to base; nm is
// the name, len bytes long and followed by a NUL.
bool ReadEntry(int dfd, uint64_t dirDev, std::string& path, size_t base, const char* nm, size_t len,
               DosAttribState& xattrs, HostEntry& e, uint64_t& age) {
  struct statx sx;
  if (statx(dfd, nm, AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) != 0) return false;
  age = (sx.stx_mask & STATX_BTIME) ? uint64_t(Ns(sx.stx_btime)) : sx.stx_ino;
  uint64_t dev = uint64_t(sx.stx_dev_major) << 32 | sx.stx_dev_minor;
  if (S_ISLNK(sx.stx_mode)) {
    struct statx tx;
    if (statx(dfd, nm, 0, kStatxMask, &tx) == 0) {
      if (S_ISDIR(tx.stx_mode)) {
        e.link = true;  // listed as a directory that reads as empty
        sx.stx_mode = tx.stx_mode;
        sx.stx_mtime = tx.stx_mtime;
      } else if (S_ISREG(tx.stx_mode)) {
        sx = tx;  // a link to a file is that file
      }
    }
  }
  uint32_t mode = sx.stx_mode;
  const bool plain = S_ISREG(mode) || S_ISDIR(mode);
  if (S_ISDIR(mode)) {
    e.isDir = true;
    e.attr = 0x10;
    e.mountPoint = !e.link && (dev != dirDev || (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT));
  } else if (S_ISREG(mode)) {
    e.attr = 0x20;
    e.size = sx.stx_size;
  } else {
    e.attr = 0x04;  // sockets, FIFOs, devices, dangling links and loops
  }
  e.dev = dev;
  e.ino = sx.stx_ino;
  if (!(mode & S_IWUSR) && plain) e.attr |= 0x01;
  if (nm[0] == '.') e.attr |= 0x02;
  if (plain) {
    // Only files and directories carry DOS attributes of their own.
    int a = DosAttribOf(dfd, path, base, nm, xattrs);
    if (a >= 0) e.attr = uint8_t((e.attr & ~0x27) | a);
  }
  DosDateTime(sx.stx_mtime.tv_sec, e.date, e.time);
  e.mtime = sx.stx_mtime.tv_sec;
  e.realName.assign(nm, len);
  return true;
}

// A name of a listing kept in the listing's pool of names: where it starts,
// its length, and its first eight bytes as a number that orders as they do.
struct PooledName {
  uint64_t head;
  uint32_t at, len;
};

uint64_t HeadOf(const char* s, size_t len) {
  unsigned char b[8] = {};
  std::memcpy(b, s, std::min<size_t>(len, 8));
  uint64_t h = 0;
  for (unsigned char c : b) h = h << 8 | c;
  return h;
}

// The names of a directory in byte order. A name holds no NUL, so names
// of equal heads either match in their first eight bytes or are equal.
void SortNames(std::vector<PooledName>& names, const char* pool) {
  std::sort(names.begin(), names.end(), [pool](const PooledName& a, const PooledName& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.len <= 8 || b.len <= 8) return a.len < b.len;
    return std::string_view(pool + a.at + 8, a.len - 8) < std::string_view(pool + b.at + 8, b.len - 8);
  });
}

// Calls f(name, length) for each name of the directory open on dfd but "."
// and "..", straight from the kernel a buffer at a time (each name followed
// by a NUL). 0, or the errno that stopped it.
template <class F>
int ForEachName(int dfd, F f) {
  alignas(8) char buf[32768];
  for (;;) {
    ssize_t got = getdents64(dfd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : 0;
    for (ssize_t pos = 0; pos < got;) {
      const auto* de = reinterpret_cast<const struct dirent64*>(buf + pos);
      pos += de->d_reclen;
      const char* n = de->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      f(n, std::strlen(n));
    }
  }
}

// What a listing needs only while it is read, kept by each thread for its
// next one, so that most directories are read without allocating it anew.
struct ListScratch {
  std::vector<PooledName> names;
  std::string pool;
  std::vector<uint64_t> ages;
  std::vector<char> there;
  std::vector<ShortNameInput> in;
  bool busy = false;
};
thread_local ListScratch tScratch;
// Beyond this many names a thread lets the scratch of a directory go again.
constexpr size_t kScratchKept = 16384;

}  // namespace

int ListHostDir(const std::string& hostPath, HostListing& out, const ShareWork& share) {
  int dfd = open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    out = HostListing{};
    return errno;
  }
  return ListHostDirFd(dfd, hostPath, out, share);
}

int ListHostDirFd(int dfd, const std::string& hostPath, HostListing& out, const ShareWork& share,
                  bool keepOpen, const DirState* known) {
  out = HostListing{};
  struct Closer {
    int fd;
    bool keep;
    ~Closer() {
      if (!keep) close(fd);
    }
  } closer{dfd, keepOpen};
  DirState self;
  if (known) {
    self = *known;
  } else {
    struct statx sx;
    if (statx(dfd, "", AT_EMPTY_PATH, kStatxMask, &sx) != 0) return errno;
    self = {uint64_t(sx.stx_dev_major) << 32 | sx.stx_dev_minor, sx.stx_ino, Ns(sx.stx_mtime), Ns(sx.stx_ctime),
            int64_t(sx.stx_mtime.tv_sec)};
  }
  out.dev = self.dev;
  out.ino = self.ino;
  out.mtimeNs = self.mtimeNs;
  out.ctimeNs = self.ctimeNs;
  DosDateTime(time_t(self.mtime), out.date, out.time);
  // The names straight from the kernel, a buffer at a time, into one pool
  // (each followed by a NUL, for the calls that take it).
  ListScratch fresh;
  ListScratch& sc = tScratch.busy ? fresh : tScratch;
  sc.busy = true;
  struct Release {
    ListScratch& sc;
    ~Release() {
      sc.busy = false;
      if (sc.names.capacity() > kScratchKept) sc = ListScratch();
    }
  } release{sc};
  std::vector<PooledName>& names = sc.names;
  std::string& pool = sc.pool;
  names.clear();
  pool.clear();
  const int err = ForEachName(dfd, [&](const char* n, size_t len) {
    names.push_back({HeadOf(n, len), uint32_t(pool.size()), uint32_t(len)});
    pool.append(n, len + 1);
  });
  if (err) return err;
  SortNames(names, pool.data());

  // The entries, in the order of the names; those gone meanwhile left out.
  const size_t n = names.size();
  std::vector<HostEntry>& entries = out.entries;
  entries.resize(n);
  std::vector<uint64_t>& ages = sc.ages;
  std::vector<char>& there = sc.there;
  ages.assign(n, 0);
  there.assign(n, 0);
  auto readRange = [&](size_t from, size_t to) {
    std::string path = hostPath;
    if (path.empty() || path.back() != '/') path += '/';
    const size_t base = path.size();
    DosAttribState xattrs;
    for (size_t i = from; i < to; ++i)
      there[i] = ReadEntry(dfd, out.dev, path, base, pool.data() + names[i].at, names[i].len, xattrs,
                           entries[i], ages[i]);
  };
  if (share && n >= kShareFrom) share(n, readRange);
  else readRange(0, n);
  std::vector<ShortNameInput>& in = sc.in;
  in.clear();
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!there[i]) continue;
    if (kept != i) entries[kept] = std::move(entries[i]);
    in.push_back({{}, ages[i]});
    ++kept;
  }
  entries.resize(kept);
  for (size_t i = 0; i < kept; ++i) in[i].host = entries[i].realName;
  std::vector<std::string> shorts = MakeShortNames(in);
  for (size_t i = 0; i < kept; ++i) entries[i].name = std::move(shorts[i]);
  return 0;
}

namespace {

// Each name of the host directory dir to f, names only: no entry is looked
// at, nothing is kept.
template <class F>
int ScanNames(const std::string& dir, HostLookupCost& cost, F f) {
  ++cost.nameScans;
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return errno;
  const int err = ForEachName(dfd, [&](const char* n, size_t len) { f(std::string_view(n, len)); });
  close(dfd);
  return err;
}

// The whole listing, as a walk reads it: for the names only it can tell.
const HostEntry* Listed(const std::string& dir, HostLookupCost& cost, HostListing& li, NameKey key,
                        std::string_view name, int& err) {
  ++cost.listings;
  err = ListHostDir(dir, li);
  return err ? nullptr : FindByName(li, key, name);
}

std::string JoinName(const std::string& dir, std::string_view name) {
  std::string p = dir;
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

// Reading a directory's names costs about one lookup of a name that is not
// there for every this many bytes of the directory (some four names).
constexpr uint64_t kDirBytesPerLookup = 128;
// Beyond this many spellings a name's folder is read whatever its size.
constexpr uint64_t kMostSpellings = 4096;

// The spellings of name that differ from it in the case of letters only.
uint64_t Spellings(std::string_view name) {
  int letters = 0;
  for (char c : name) letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letters > 12 ? kMostSpellings + 1 : uint64_t(1) << letters;
}

// Each spelling of name in another case of its letters, after prefix, to f.
template <class F>
void EachSpelling(std::string_view prefix, std::string_view name, F f) {
  std::string s = std::string(prefix) + std::string(name);
  std::vector<size_t> at;
  for (size_t i = prefix.size(); i < s.size(); ++i)
    if ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z')) at.push_back(i);
  for (uint64_t m = 0; m < (uint64_t(1) << at.size()); ++m) {
    for (size_t b = 0; b < at.size(); ++b) {
      const char c = char(s[at[b]] | 0x20);  // lower case
      s[at[b]] = (m >> b & 1) ? char(c - 32) : c;
    }
    f(s);
  }
}

}  // namespace

int FindHostName(const std::string& dir, std::string_view name, std::string& realName, HostLookupCost& cost,
                 NameSearch search) {
  const std::string path = JoinName(dir, name);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    realName.assign(name);
    return 0;
  }
  const std::string up = UpperCase(name);
  const bool shortName = IsValidShortName(up);
  const bool mayBeTailed = shortName && (up.find('~') != std::string::npos || up == "_");
  // The first name in byte order that is this one in another case; else a
  // hidden name whose short name it is, its dot dropped: such names alone
  // can have a short name without a numeric tail that this one equals.
  const bool hiddenMayHoldIt = shortName && !mayBeTailed;
  std::string anyCase, hidden;
  auto keepLeast = [](std::string& least, std::string_view n) {
    if (least.empty() || n < least) least.assign(n);
  };
  if (search == NameSearch::Cheaper) {
    // Looking every spelling up costs a number of lookups the name bounds;
    // reading the names costs what the folder holds: the cheaper of the two.
    const uint64_t lookups = Spellings(name) * (hiddenMayHoldIt ? 2 : 1);
    struct stat ds;
    if (stat(dir.c_str(), &ds) != 0) return errno;
    search = lookups <= kMostSpellings && uint64_t(ds.st_size) > lookups * kDirBytesPerLookup ? NameSearch::BySpellings
                                                                                             : NameSearch::ByNames;
  }
  if (search == NameSearch::BySpellings) {
    ++cost.spellingSearches;
    const std::string base = dir.empty() || dir.back() != '/' ? dir + "/" : dir;
    auto lookUp = [&](std::string& least, std::string_view prefix) {
      EachSpelling(prefix, name, [&](const std::string& n) {
        if (lstat((base + n).c_str(), &st) == 0) keepLeast(least, n);
      });
    };
    lookUp(anyCase, "");
    if (anyCase.empty() && hiddenMayHoldIt) lookUp(hidden, ".");
  } else {
    const int err = ScanNames(dir, cost, [&](std::string_view n) {
      if (SameNameNoCase(n, name)) keepLeast(anyCase, n);
      else if (n.size() == name.size() + 1 && n[0] == '.' && SameNameNoCase(n.substr(1), name)) keepLeast(hidden, n);
    });
    if (err) return err;
  }
  if (!anyCase.empty()) {
    realName = anyCase;
    return 0;
  }
  if (mayBeTailed) {
    // A short name that may have been given out with a tail: the whole
    // directory decides which entry holds it.
    HostListing li;
    int err = 0;
    if (const HostEntry* e = Listed(dir, cost, li, NameKey::NameNoCase, name, err)) {
      realName = e->realName;
      return 0;
    }
    return err ? err : ENOENT;
  }
  if (!hiddenMayHoldIt || hidden.empty()) return ENOENT;  // no short name is spelt so
  realName = hidden;
  return 0;
}

std::string HostShortName(const std::string& dir, const std::string& host, HostLookupCost& cost) {
  bool valid = false;
  const std::string candidate = ShortNameCandidate(host, valid);
  // An upper-case 8.3 name keeps itself whatever else the directory holds.
  if (valid && candidate == host) return candidate;
  if (valid) {
    // Another name folding to the same short name may be given it first,
    // as the listing ranks them: spelt so, then of the same length (not a
    // hidden name), then the lowest in byte order.
    auto rank = [&](std::string_view n) { return n == candidate ? 0 : n.size() == candidate.size() ? 1 : 2; };
    const int mine = rank(host);
    bool seen = false, beaten = false;
    const int err = ScanNames(dir, cost, [&](std::string_view n) {
      if (n == host) {
        seen = true;
        return;
      }
      if (n.size() != candidate.size() && n.size() != candidate.size() + 1) return;
      bool v = false;
      if (ShortNameCandidate(n, v) != candidate || !v) return;
      const int theirs = rank(n);
      beaten = beaten || theirs < mine || (theirs == mine && n < host);
    });
    if (!err && seen && !beaten) return candidate;
  }
  HostListing li;
  int err = 0;
  const HostEntry* e = Listed(dir, cost, li, NameKey::RealName, host, err);
  return e ? e->name : candidate;
}

// The file system label of a host directory that is a mount point, through
// udev's /dev/disk/by-label links (readable without privileges).
bool HostMountLabel(const std::string& dir, std::string& label, const char* byLabel) {
  struct statx self;
  if (statx(AT_FDCWD, dir.c_str(), 0, STATX_BASIC_STATS, &self) != 0 || !IsMountRoot(dir)) return false;
  int dfd = open(byLabel, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  DIR* dd = fdopendir(dfd);
  if (!dd) { close(dfd); return false; }
  bool found = false;
  while (dirent* de = readdir(dd)) {
    if (de->d_name[0] == '.') continue;
    struct stat st;
    if (fstatat(dfd, de->d_name, &st, 0) != 0 || !S_ISBLK(st.st_mode)) continue;
    if (major(st.st_rdev) != self.stx_dev_major || minor(st.st_rdev) != self.stx_dev_minor) continue;
    // udev escapes blanks and other bytes as \xHH.
    std::string n = de->d_name, out;
    for (size_t i = 0; i < n.size(); ++i) {
      if (n[i] == '\\' && i + 3 < n.size() && n[i + 1] == 'x') {
        out += char(std::stoi(n.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        out += n[i];
      }
    }
    label = out;
    found = true;
    break;
  }
  closedir(dd);
  return found;
}

