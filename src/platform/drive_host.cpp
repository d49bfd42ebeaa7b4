/*
 * Turns a host directory into the listing that DOS programs see, and converts host times and
 * stored attribute text to DOS form. ListHostDir stamps the listing with the directory's identity
 * and times, then gathers the entries, sorts them and has MakeShortNames assign the short names.
 * HostListingCurrent later compares that stamp with a fresh statx, so a kept listing can be
 * checked without reading the directory again.
 */
#include "platform/drive_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/shortname.h"

namespace {

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME |
                                STATX_CTIME | STATX_BTIME;

int64_t Ns(const statx_timestamp& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Converting a time to local time costs; the files of one directory mostly
// share a few days, so the broken-down start of the last day is kept.
struct DayCache {
  // The initial range is empty, so the first lookup cannot match.
  time_t dayStart = 1, dayEnd = 0;  // [dayStart, dayEnd) in local time
  uint16_t date = 0;
};

}  // namespace

void DosDateTime(time_t t, uint16_t& date, uint16_t& time) {
  // One cache per thread, so no lock is needed.
  thread_local DayCache dc;
  if (t >= dc.dayStart && t < dc.dayEnd) {
    long s = long(t - dc.dayStart);
    date = dc.date;
    // Seconds are stored halved: 13:45:30 is s = 49530 and packs as 13<<11 | 45<<5 | 15.
    time = uint16_t(((s / 3600) << 11) | (((s / 60) % 60) << 5) | ((s % 60) / 2));
    return;
  }
  struct tm tm {};
  // When the conversion fails, a year of 1900 or 2200 is forced so that the clamps below pick the
  // nearer limit.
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

// The value need not end in NUL; len bounds the scan. At most eight digits are read, which fit 32
// bits, and the first other character ends the number. The mask drops the directory bit among
// others: "0x31" gives 0x21.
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

bool HostListingCurrent(const std::string& hostPath, const HostListing& l) {
  struct statx sx;
  // Follows symbolic links, as the open in ListHostDir does, so both look at the same directory.
  if (statx(AT_FDCWD, hostPath.c_str(), 0, STATX_INO | STATX_MTIME | STATX_CTIME, &sx) != 0)
    return false;
  return sx.stx_ino == l.ino && (uint64_t(sx.stx_dev_major) << 32 | sx.stx_dev_minor) == l.dev &&
         Ns(sx.stx_mtime) == l.mtimeNs && Ns(sx.stx_ctime) == l.ctimeNs;
}

int ListHostDir(const std::string& hostPath, HostListing& out) {
  out = HostListing{};
  int dfd = open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return errno;
  struct statx self;
  if (statx(dfd, "", AT_EMPTY_PATH, kStatxMask, &self) != 0) {
    int e = errno;
    close(dfd);
    return e;
  }
  // The stamp is taken before any entry is read, so a change during the reading leaves it outdated
  // rather than hidden.
  out.dev = uint64_t(self.stx_dev_major) << 32 | self.stx_dev_minor;
  out.ino = self.stx_ino;
  out.mtimeNs = Ns(self.stx_mtime);
  out.ctimeNs = Ns(self.stx_ctime);
  DosDateTime(self.stx_mtime.tv_sec, out.date, out.time);
  // On success the stream owns dfd, and closedir closes it; until then each error path must close
  // it.
  DIR* d = fdopendir(dfd);
  if (!d) {
    int e = errno;
    close(dfd);
    return e;
  }
  std::vector<ShortNameInput> names;
  std::string xpath = hostPath;
  if (xpath.empty() || xpath.back() != '/') xpath += '/';
  const size_t xbase = xpath.size();
  bool xattrs = true;  // cleared when the file system keeps none
  int err = 0;
  for (;;) {
    // readdir returns null both at the end and on error; only errno tells them apart.
    errno = 0;
    dirent* de = readdir(d);
    if (!de) {
      err = errno;
      break;
    }
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    struct statx sx;
    if (statx(dfd, n, AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) != 0) continue;  // gone meanwhile
    HostEntry e;
    e.host = n;
    // Taken before a link is followed, so a linked file keeps the link's own age.
    uint64_t age = (sx.stx_mask & STATX_BTIME) ? uint64_t(Ns(sx.stx_btime)) : sx.stx_ino;
    uint64_t dev = uint64_t(sx.stx_dev_major) << 32 | sx.stx_dev_minor;
    bool isLink = S_ISLNK(sx.stx_mode);
    if (isLink) {
      struct statx tx;
      if (statx(dfd, n, 0, kStatxMask, &tx) == 0) {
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
    if (S_ISDIR(mode)) {
      e.isDir = true;
      e.attr = 0x10;
      // The attribute also catches a bind mount, where the device number is the same.
      e.mountPoint = !e.link && (dev != out.dev || (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT));
    } else if (S_ISREG(mode)) {
      e.attr = 0x20;
      e.size = sx.stx_size;
    } else {
      e.attr = 0x04;  // sockets, FIFOs, devices, dangling links and loops
    }
    e.ino = sx.stx_ino;
    if (!(mode & S_IWUSR) && (S_ISREG(mode) || S_ISDIR(mode))) e.attr |= 0x01;
    if (n[0] == '.') e.attr |= 0x02;
    if (xattrs && (S_ISREG(mode) || S_ISDIR(mode))) {
      xpath.resize(xbase);
      xpath += n;
      char val[64];
      ssize_t r = getxattr(xpath.c_str(), "user.DOSATTRIB", val, sizeof val);
      // A value over 64 bytes is fetched again and cut to 64, as ParseDosAttrib looks at no more
      // than ten.
      if (r < 0 && errno == ERANGE) {
        std::vector<char> big(4096);
        r = getxattr(xpath.c_str(), "user.DOSATTRIB", big.data(), big.size());
        if (r > 0) std::memcpy(val, big.data(), std::min<size_t>(size_t(r), sizeof val));
        if (r > ssize_t(sizeof val)) r = sizeof val;
      }
      if (r > 0) {
        int a = ParseDosAttrib(val, size_t(r));
        // The stored bits replace those derived from mode and name, while the directory bit stays:
        // 0x21 with "0x20" becomes 0x20.
        if (a >= 0) e.attr = uint8_t((e.attr & ~0x27) | a);
      } else if (r < 0 && errno == ENOTSUP) {
        xattrs = false;
      }
    }
    DosDateTime(sx.stx_mtime.tv_sec, e.date, e.time);
    out.entries.push_back(std::move(e));
    names.push_back({{}, age});
  }
  closedir(d);
  // The entries gathered so far remain in out without short names, so callers must use it only
  // when the result is 0.
  if (err) return err;
  // Sorting indices keeps each entry paired with its age, and makes the input to MakeShortNames
  // independent of the order readdir happens to give.
  std::vector<size_t> order(out.entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return out.entries[a].host < out.entries[b].host; });
  std::vector<HostEntry> sorted;
  std::vector<ShortNameInput> in;
  sorted.reserve(order.size());
  in.reserve(order.size());
  for (size_t i : order) {
    sorted.push_back(std::move(out.entries[i]));
    in.push_back({{}, names[i].age});
  }
  // The names are filled in only now, when the strings in sorted have stopped moving.
  for (size_t i = 0; i < sorted.size(); ++i) in[i].host = sorted[i].host;
  std::vector<std::string> shorts = MakeShortNames(in);
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i].name = std::move(shorts[i]);
  out.entries = std::move(sorted);
  return 0;
}
