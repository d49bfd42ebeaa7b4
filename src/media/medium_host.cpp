// A host directory as a drive: listings through drive_host, files read with
// pread, the label of the file system mounted there, free space by statvfs.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "media/host_listing.h"
#include "cp437/cp437.h"
#include "media/hostlabels.h"
#include "media/identity.h"
#include "media/medium.h"
#include "media/readahead.h"

namespace {

// Listings read ahead and not yet searched are held up to this much; beyond
// it the readers wait. It holds a window of subdirectories of a hundred
// files or so each, read ahead of the walk, with room for the ones the walk
// reaches next: a smaller one keeps readers waiting, or reading again what
// they gave up to make room, while the walk waits for them; a larger one
// makes four readers no quicker and costs the run its memory.
constexpr size_t kReadAheadBytes = 1 << 20;

// Directories on the walk's way held open at most.
constexpr int kMostHeld = 256;

// Whether the block device under a file system seeks (a spinning disk):
// the queue of the device, or of the disk a partition is on.
bool DeviceSpins(dev_t dev) {
  if (major(dev) == 0) return false;
  const std::string base = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  for (const char* q : {"/queue/rotational", "/../queue/rotational"}) {
    int fd = open((base + q).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char c = 0;
    const bool read1 = read(fd, &c, 1) == 1;
    close(fd);
    if (read1) return c == '1';
  }
  return false;
}

// A failure as DOS reports it: access denied or path not found.
MediumFault PlainFault(int err) {
  return {12, 0, false, (err == EACCES || err == EPERM) ? 5 : 3};
}

// A failed listing: an I/O error is a read fault in the directory area.
MediumFault ListFault(int err) { return err == EIO ? MediumFault{11, 2, false, 0} : PlainFault(err); }

std::string JoinHost(const std::string& base, std::string_view name) {
  std::string p = base;
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

struct HostFile : MediumFile {
  int fd;
  int64_t size;
  HostFile(int f, int64_t s) : fd(f), size(s) {}
  ~HostFile() override { close(fd); }
  int64_t Size() const override { return size; }
  int64_t ReadAt(int64_t pos, void* buf, size_t n, MediumFault& f) override {
    for (;;) {
      ssize_t r = pread(fd, buf, n, pos);
      if (r >= 0) return r;
      if (errno == EINTR) continue;
      f = {11, 3, false, 0};
      return -1;
    }
  }
};

// A device as the listings give it.
uint64_t DevOf(dev_t d) { return uint64_t(major(d)) << 32 | minor(d); }

class HostMedium : public Medium {
 public:
  HostMedium(const std::string& path, const struct stat& st)
      : src_(path), statDev_(st.st_dev), ino_(st.st_ino), dev_(DevOf(st.st_dev)) {}

  bool StillInserted(const struct stat& st) const override {
    return S_ISDIR(st.st_mode) && st.st_dev == statDev_ && st.st_ino == ino_;
  }

  DirRef Root() const override {
    DirRef r;
    r.hostPath = src_;
    r.dev = dev_;
    r.ino = ino_;
    return r;
  }

  void BeginWalk(int jobs) override {
    readAhead_.reset();
    if (jobs >= 2) readAhead_ = std::make_unique<HostReadAhead>(jobs, kReadAheadBytes);
    walk_ = ++walks_;
  }
  void EndWalk() override {
    readAhead_.reset();
    walk_ = 0;
  }

  bool List(DirRef& dir, std::shared_ptr<const MediumListing>& out, MediumFault& f) override {
    std::shared_ptr<const HostListing> li;
    // A directory the walk opened as it entered it is listed from there.
    // It may be the descriptor the walk holds to enter its subdirectories
    // from, which stays open.
    // Its state as it was opened is the state its listing records.
    int fd = -1;
    bool keep = false;
    DirState state;
    const DirState* known = nullptr;
    if (dir.opened) {
      keep = dir.opened == dir.held;
      if (keep) fd = dir.opened->fd;
      else std::swap(fd, dir.opened->fd);
      if (dir.opened->stated) {
        state = dir.opened->state;
        known = &state;
      }
      dir.opened.reset();
    }
    int e = 0;
    if (readAhead_) {
      e = readAhead_->List(dir.hostPath, li, fd, keep, known);
    } else {
      auto fresh = std::make_shared<HostListing>();
      e = fd >= 0 ? ListHostDirFd(fd, dir.hostPath, *fresh, {}, keep, known) : ListHostDir(dir.hostPath, *fresh);
      li = std::move(fresh);
    }
    if (e) {
      f = ListFault(e);
      return false;
    }
    dir.listing = li;
    dir.walk = walk_;
    out = std::move(li);
    return true;
  }

  // The exact host name, else the host name in any case, else the short
  // name; the last listing serves while the directory is unchanged, and a
  // listing the volume read in progress made serves that read (what it
  // names is looked at again as it is entered).
  bool Find(DirRef& dir, std::string_view name, MediumEntry& out, bool& found,
            MediumFault& f) override {
    found = false;
    const bool ours = walk_ != 0 && dir.walk == walk_;
    if (!dir.listing || (!ours && !HostListingCurrent(dir.hostPath, *dir.listing))) {
      std::shared_ptr<const MediumListing> li;
      if (!List(dir, li, f)) return false;
    }
    const MediumListing& li = *dir.listing;
    const HostEntry* hit = FindByName(li, NameKey::RealName, name);
    if (!hit) hit = FindByName(li, NameKey::RealNameNoCase, name);
    if (!hit) hit = FindByName(li, NameKey::NameNoCase, name);
    if (hit) {
      out = *hit;
      found = true;
    }
    return true;
  }

  bool Enter(const DirRef& dir, const MediumEntry& e, DirRef& child, bool& sealed,
             MediumFault& f) override {
    child.hostPath = JoinHost(dir.hostPath, e.realName);
    child.dev = e.dev;
    child.ino = e.ino;
    if (sealed) return true;
    // During a walk the directory is opened from its parent's descriptor
    // (or its path, below the root) through "." in it, which needs the
    // right to enter it as well as to read it and so serves as the test,
    // and only if it is still the directory the listing saw: a name that
    // has become a link (out of the volume, or a loop) or another directory
    // since is a directory that changed. The one descriptor is listed from
    // and held to enter the subdirectories from.
    if (walk_ != 0 && child.hostPath.size() + 2 < PATH_MAX) {
      const bool fromParent = dir.held && dir.held->fd >= 0;
      const std::string at = (fromParent ? e.realName : child.hostPath) + "/.";
      OpenDir in(openat(fromParent ? dir.held->fd : AT_FDCWD, at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (in.fd < 0 && (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)) {
        f = PlainFault(ENOENT);
        return false;
      }
      struct stat st;
      if (in.fd >= 0 && (fstat(in.fd, &st) != 0 || DevOf(st.st_dev) != e.dev || st.st_ino != e.ino)) {
        f = PlainFault(ENOENT);
        return false;
      }
      if (in.fd >= 0) {
        in.stated = true;
        in.state = {DevOf(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, int64_t(st.st_mtim.tv_sec)};
        // Held down to a depth well within the descriptors a process gets;
        // deeper, the subdirectories are opened by their paths (checked
        // the same way).
        if (*held_ < kMostHeld) {
          ++*held_;
          child.held = std::shared_ptr<OpenDir>(new OpenDir(in.fd), [count = held_](OpenDir* o) {
            --*count;
            delete o;
          });
          child.opened = child.held;
        } else {
          child.opened = std::make_shared<OpenDir>(in.fd);
        }
        child.opened->stated = true;
        child.opened->state = in.state;
        in.fd = -1;
        return true;
      }
    }
    if (access(child.hostPath.c_str(), X_OK) != 0) {
      const int err = errno;
      f = PlainFault(err);
      f.tooDeep = err == ENAMETOOLONG;  // its path is longer than the host takes
      return false;
    }
    return true;
  }

  std::unique_ptr<MediumFile> Open(const DirRef& dir, const MediumEntry& e,
                                   MediumFault& f) override {
    f = {12, 3, false, 2};
    if (e.attr & 0x04) return nullptr;  // sockets, FIFOs and devices are never read
    std::string path = JoinHost(dir.hostPath, e.realName);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<HostFile>(fd, int64_t(st.st_size));
  }

  // A mount point's file-system label first; else the label the user gave
  // the directory.
  bool Label(const DirRef& at, std::string& label11, bool& found, MediumFault&) override {
    std::string label;
    found = HostMountLabel(at.hostPath, label) && !label.empty();
    if (found) {
      label.resize(11, ' ');
      label11 = label;
    } else {
      found = RememberedHostLabel(at.hostPath, label11);
    }
    return true;
  }

  // A mount point is the file system mounted there; any other directory is
  // a medium of its own, known as the labels file knows it.
  bool Identity(const DirRef& at, MediumIdentity& id, MediumFault&) override {
    id = {};
    struct stat st;
    if (IsMountRoot(at.hostPath) && stat(at.hostPath.c_str(), &st) == 0 && FileSystemIdentity(st.st_dev, id))
      return true;
    if (!HostDirectoryIdentity(at.hostPath, id)) return true;
    std::string label11;
    if (RememberedHostLabel(at.hostPath, label11)) {
      while (!label11.empty() && label11.back() == ' ') label11.pop_back();
      AppendCp437AsUtf8(id.label, label11);
    }
    return true;
  }

  // Files side by side on anything but a spinning disk.
  int ParallelReaders(const DirRef& at) const override {
    struct stat st;
    if (stat(at.hostPath.c_str(), &st) != 0 || DeviceSpins(st.st_dev)) return 1;
    return 64;
  }

  bool ReadsSideBySide() const override { return true; }

  // Straight through the host: safe from several threads at once.
  std::unique_ptr<MediumFile> OpenPath(const DirRef& at, std::string_view realPath, PathCache&,
                                       MediumFault& f) override {
    const std::string path = JoinHost(at.hostPath, realPath);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      f = errno == EIO ? MediumFault{11, 3, false, 0} : PlainFault(errno);
      if (errno == ENOENT) f.dosErr = 2;
      return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      f = {12, 3, false, 5};
      return nullptr;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<HostFile>(fd, int64_t(st.st_size));
  }

  // A directory keeps no label: it is remembered for it instead.
  bool WriteLabel(const DirRef& at, std::string_view label11, MediumFault& f) override {
    if (RememberHostLabel(at.hostPath, label11)) return true;
    f = {0, 2, true, 0};  // as a write-protected disk
    return false;
  }

  bool Geometry(const DirRef& at, uint64_t& spc, uint64_t& bps, MediumFault& f) override {
    struct statvfs sv;
    if (statvfs(at.hostPath.c_str(), &sv) != 0) {
      f = PlainFault(errno);
      return false;
    }
    spc = 1;
    bps = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
    return true;
  }

  bool FreeClusters(const DirRef& at, uint64_t& n, MediumFault& f) override {
    struct statvfs sv;
    if (statvfs(at.hostPath.c_str(), &sv) != 0) {
      f = PlainFault(errno);
      return false;
    }
    n = sv.f_bavail;
    return true;
  }

 private:
  // Listings read ahead of the walk; none outside a walk, or with one reader.
  std::unique_ptr<HostReadAhead> readAhead_;
  uint64_t walks_ = 0, walk_ = 0;  // volume reads begun; the one in progress (0: none)
  // Directories held open for entering their subdirectories (DirRef::held).
  std::shared_ptr<int> held_ = std::make_shared<int>(0);
  std::string src_;
  dev_t statDev_;
  uint64_t ino_;
  uint64_t dev_;  // as the listings give devices
};

}  // namespace

std::unique_ptr<Medium> OpenHostMedium(const std::string& path, const struct stat& st) {
  return std::make_unique<HostMedium>(path, st);
}
