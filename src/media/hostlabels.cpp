/*
 * Keeps volume labels for host directories in a text file, one line a directory, and finds them
 * again by device, inode and birth time, or by path when no line matches so. Both lookups and
 * updates first ask statx who the directory is, then parse the whole file into LabelLine records.
 * An update drops the lines its new one replaces and rewrites the file while holding a lock.
 */
#include "media/hostlabels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "files/datafile.h"
#include "files/filelock.h"
#include "files/places.h"
#include "files/textfile.h"

namespace {

struct LabelLine {
  uint64_t dev = 0, ino = 0;
  // Part of the match because an inode number can be given to a new directory once the old one is
  // deleted.
  int64_t born = 0;  // the directory's birth time in ns, 0 where the file system keeps none
  std::string label11;
  std::string path;
};

bool IdentityOf(const std::string& hostPath, LabelLine& l) {
  return HostDirectoryId(hostPath, l.dev, l.ino, l.born);
}

// A birth time of 0 on either side matches whatever the other has, so device and inode alone
// decide there.
bool SameDirectory(const LabelLine& a, const LabelLine& b) {
  return a.dev == b.dev && a.ino == b.ino && (a.born == 0 || b.born == 0 || a.born == b.born);
}

// The lines of the file: "DEVICE INODE BIRTH LABEL11 PATH"; "#" starts a
// remark. Lines that do not read so are left out.
std::vector<LabelLine> ReadLines(const std::string& file) {
  std::vector<LabelLine> lines;
  for (const std::string& line : ReadDataLines(file)) {
    LabelLine l;
    const std::string_view v = line;
    const size_t a = v.find(' ');
    const size_t b = a == v.npos ? a : v.find(' ', a + 1);
    const size_t c = b == v.npos ? b : v.find(' ', b + 1);
    // The label is cut by width, not by the next blank, since it is blank padded and may hold
    // blanks. In "2049 131 0 DATA        /mnt" the third blank is c = 10, the label fills 11 to
    // 21, the blank at 22 is checked and the path starts at 23. The size test comes first so that
    // v[c + 12] exists.
    if (c == v.npos || v.size() < c + 1 + 11 + 1 || v[c + 12] != ' ') continue;
    int64_t dev = 0, ino = 0, born = 0;
    if (!ParseIntegerToken(v.substr(0, a), dev) || !ParseIntegerToken(v.substr(a + 1, b - a - 1), ino) ||
        !ParseIntegerToken(v.substr(b + 1, c - b - 1), born))
      continue;
    l.dev = static_cast<uint64_t>(dev);
    l.ino = static_cast<uint64_t>(ino);
    l.born = born;
    l.label11 = line.substr(c + 1, 11);
    l.path = UnescapedField(v.substr(c + 13));
    lines.push_back(std::move(l));
  }
  return lines;
}

// The path as given, made absolute and without "." and ".." parts.
std::string Normal(const std::string& hostPath) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(hostPath, ec);
  // Works on the text alone, so symbolic links stay unresolved; if absolute() fails the path is
  // used as given. A trailing slash is cut, but "/" stays.
  std::string s = (ec ? std::filesystem::path(hostPath) : p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Flags of 0 make statx follow a symbolic link, so a link to a directory yields the identity of
// its target.
bool HostDirectoryId(const std::string& hostPath, uint64_t& dev, uint64_t& ino, int64_t& born) {
  struct statx sx {};
  if (statx(AT_FDCWD, hostPath.c_str(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0 ||
      !S_ISDIR(sx.stx_mode))
    return false;
  dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  ino = sx.stx_ino;
  // The mask tells whether the file system supplied a birth time; 2 s and 5 ns become 2000000005.
  born = (sx.stx_mask & STATX_BTIME) ? int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec : 0;
  return true;
}

std::string HostLabelsPath() {
  const std::string dir = DataDir();
  return dir.empty() ? dir : dir + "/labels";
}

bool RememberedHostLabel(const std::string& hostPath, std::string& label11) {
  const std::string file = HostLabelsPath();
  LabelLine here;
  if (file.empty() || !IdentityOf(hostPath, here)) return false;
  const std::vector<LabelLine> lines = ReadLines(file);
  const LabelLine* hit = nullptr;
  // No break, so the last matching line wins; hit points into lines, which must outlive it.
  for (const LabelLine& l : lines)
    if (SameDirectory(l, here)) hit = &l;
  if (!hit) {
    const std::string path = Normal(hostPath);
    for (const LabelLine& l : lines)
      if (l.path == path) hit = &l;
  }
  if (!hit) return false;
  label11 = hit->label11;
  return true;
}

bool RememberHostLabel(const std::string& hostPath, std::string_view label, std::string* why) {
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  const std::string file = HostLabelsPath();
  LabelLine mine;
  if (file.empty()) return fail("neither XDG_DATA_HOME nor HOME names a folder for the labels file");
  if (!IdentityOf(hostPath, mine)) return fail("no directory is there");
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  // create_directories also returns false when the folder already exists; only an error code
  // beside it means failure.
  if (!std::filesystem::create_directories(folder, ec) && ec)
    return fail("cannot make the folder " + folder.string() + ": " + ec.message());
  FileLock lock;  // another run adding its label waits, and its line is kept
  LockFile(lock, file, std::chrono::seconds(10));
  mine.label11 = std::string(label.substr(0, 11));
  mine.label11.resize(11, ' ');
  mine.path = Normal(hostPath);
  // Read only after the lock is asked for, so that lines another run has just written are among
  // those carried over.
  std::vector<LabelLine> lines = ReadLines(file);
  std::vector<LabelLine> kept;
  bool same = false;
  for (LabelLine& l : lines) {
    // Either match is enough to drop a line: the directory may have moved, or another one may now
    // stand at this path.
    const bool itself = SameDirectory(l, mine) || l.path == mine.path;
    if (!itself) kept.push_back(std::move(l));
    else same = same || (SameDirectory(l, mine) && l.born == mine.born && l.path == mine.path && l.label11 == mine.label11);
  }
  // The file is left alone only if exactly one line was dropped and it equals the new one in full;
  // a second, stale line for the directory or path forces a rewrite.
  if (same && kept.size() + 1 == lines.size()) return true;  // remembered so already
  kept.push_back(std::move(mine));
  TextWriter w;
  if (!CreateText(w, file)) return fail("cannot write the labels file " + file + ": " + std::strerror(errno));
  WriteText(w, "# kivol: labels of host directories - device inode birth(ns) label(11) path\n");
  for (const LabelLine& l : kept) {
    // Signed, mirroring the cast back to unsigned in ReadLines.
    WriteInteger(w, static_cast<int64_t>(l.dev));
    WriteChar(w, ' ');
    WriteInteger(w, static_cast<int64_t>(l.ino));
    WriteChar(w, ' ');
    WriteInteger(w, l.born);
    WriteChar(w, ' ');
    WriteText(w, l.label11);
    WriteChar(w, ' ');
    WriteText(w, EscapedField(l.path));
    WriteChar(w, '\n');
  }
  if (!CommitText(w)) return fail("cannot write the labels file " + file + ": " + std::strerror(errno));
  return true;
}
