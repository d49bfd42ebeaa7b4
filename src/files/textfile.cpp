#include "files/textfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

constexpr size_t kWriteBuffer = 1 << 20;
// Longest number token taken; anything longer is not a number of these files.
constexpr size_t kMaxNumber = 400;
constexpr size_t kUnknown = SIZE_MAX;  // a remembered position to look up again

// Reads more of the file behind what the buffer holds, moving the unread
// rest to the front first. false when nothing more came.
bool ReadMore(TextReader& r) {
  if (r.drained || r.error || r.fd < 0) return false;
  if (r.pos == r.end) {
    r.pos = r.end = 0;
  } else if (r.pos > 0) {
    std::memmove(r.buf.get(), r.buf.get() + r.pos, r.end - r.pos);
    r.end -= r.pos;
    r.pos = 0;
  }
  r.nextCr = r.nextLf = kUnknown;  // the buffer's contents move or grow
  if (r.end == r.bufferSize) return false;
  for (;;) {
    ssize_t n = ::read(r.fd, r.buf.get() + r.end, r.bufferSize - r.end);
    if (n > 0) { r.end += static_cast<size_t>(n); return true; }
    if (n == 0) { r.drained = true; return false; }
    if (errno == EINTR) continue;
    r.error = true;
    return false;
  }
}

// Where byte c next occurs in the buffer at or after the read position (the
// buffer's end if nowhere), remembered in at: each byte is looked at once
// however the lines end, also when every line ends in the other byte.
size_t NextOf(TextReader& r, char c, size_t& at) {
  if (at < r.pos || at > r.end) {
    const void* p = std::memchr(r.buf.get() + r.pos, c, r.end - r.pos);
    at = p ? static_cast<size_t>(static_cast<const char*>(p) - r.buf.get()) : r.end;
  }
  return at;
}

// The first line end (CR or LF) in the buffer at or after the read
// position, or the buffer's end.
size_t NextLineEnd(TextReader& r) {
  size_t cr = NextOf(r, '\r', r.nextCr), lf = NextOf(r, '\n', r.nextLf);
  return cr < lf ? cr : lf;
}

// The next byte, a line end (CR or LF) given as LF, or -1 at the file end;
// not taken.
inline int Peek(TextReader& r) {
  if (r.pos == r.end && !ReadMore(r)) return -1;
  char c = r.buf[r.pos];
  return c == '\r' ? '\n' : static_cast<unsigned char>(c);
}

// Takes the line end at the read position: LF, a lone CR, or CR LF. CRs in
// a row before an LF are one line end too: a CR LF file that was converted
// once more (CR CR LF) reads line for line as it was written.
void TakeLineEnd(TextReader& r) {
  if (r.pos == r.end && !ReadMore(r)) return;
  const char c = r.buf[r.pos];
  if (c != '\r' && c != '\n') return;
  ++r.pos;
  if (c == '\n') return;
  for (size_t more = 0;; ++more) {  // CRs looked at after the first
    if (r.pos + more == r.end && !ReadMore(r)) return;
    const char n = r.buf[r.pos + more];
    if (n == '\n') {
      r.pos += more + 1;
      return;
    }
    if (n != '\r') return;
  }
}

inline bool IsBlank(int c) { return c == ' ' || c == '\t'; }
inline bool EndsNumber(int c) { return c < 0 || c == ' ' || c == '\t' || c == '\n'; }

// The token of a number: blanks before it skipped, the characters up to the
// next blank or line end. false (and the error set) when it is empty or too
// long.
bool NumberToken(TextReader& r, char* tok, size_t& len) {
  if (r.error) return false;
  int c;
  while (IsBlank(c = Peek(r))) ++r.pos;
  len = 0;
  while (!EndsNumber(c = Peek(r))) {
    if (len == kMaxNumber) { r.error = true; return false; }
    tok[len++] = static_cast<char>(c);
    ++r.pos;
  }
  if (len == 0) { r.error = true; return false; }
  return true;
}

bool AllDigits(const char* s, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool FlushBuffer(TextWriter& w) {
  size_t off = 0;
  while (off < w.used) {
    ssize_t n = w.ops->Write(w.fd, w.buf.get() + off, w.used - off);
    if (n > 0) { off += static_cast<size_t>(n); continue; }
    if (n < 0 && errno == EINTR) continue;
    w.error = true;
    break;
  }
  // A new file that is to replace another starts on its way to the disk at
  // once, so that the sync before the rename finds little left to do.
  if (!w.error && !w.tempPath.empty() && w.used > 0)
    ::sync_file_range(w.fd, static_cast<off_t>(w.written), static_cast<off_t>(w.used), SYNC_FILE_RANGE_WRITE);
  w.written += w.used;
  w.used = 0;
  return !w.error;
}

inline void Put(TextWriter& w, const char* s, size_t n) {
  if (w.error || w.fd < 0) return;
  while (n > 0) {
    size_t room = kWriteBuffer - w.used;
    size_t take = n < room ? n : room;
    std::memcpy(w.buf.get() + w.used, s, take);
    w.used += take;
    s += take;
    n -= take;
    if (w.used == kWriteBuffer && !FlushBuffer(w)) return;
  }
}

void PutPadded(TextWriter& w, const char* digits, size_t n, int width) {
  static const char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  size_t pad = width > 0 && static_cast<size_t>(width) > n ? width - n : 0;
  while (pad > 0) {
    size_t t = pad < sizeof kBlanks ? pad : sizeof kBlanks;
    Put(w, kBlanks, t);
    pad -= t;
  }
  Put(w, digits, n);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Puts the rename on the disk. false when the flush failed; a directory
// that cannot be opened, or a file system that cannot flush one (EINVAL),
// has nothing to do.
bool SyncDirectory(FileOps& ops, const std::string& dir) {
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return true;
  bool ok = ops.Sync(d) == 0 || errno == EINVAL;
  ops.Close(d);
  return ok;
}

// The name of this host in the names of new files, so that a file left
// by a writer that died can be told from one of a writer alive on another
// host sharing the directory.
std::string HostName() {
  char h[256] = {};
  if (::gethostname(h, sizeof h - 1) != 0 || !h[0]) return "localhost";
  std::string s = h;
  for (char& c : s)
    if (c == '/' || static_cast<unsigned char>(c) < 0x21) c = '_';
  return s.substr(0, 64);
}

bool AllDigitsText(std::string_view s) { return AllDigits(s.data(), s.size()); }

// Removes from dir the new files of writers of base on this host that died
// before putting them in place (".BASE.HOST.PID.N.TIME.tmp"): only regular
// files of this user whose process is gone.
void RemoveDeadWritersFiles(const std::string& dir, const std::string& base, const std::string& host) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = "." + base + "." + host + ".";
  while (const dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n.size() <= prefix.size() + 4 || n.substr(0, prefix.size()) != prefix || !n.ends_with(".tmp")) continue;
    std::string_view rest = n.substr(prefix.size(), n.size() - prefix.size() - 4);  // PID.N.TIME
    size_t a = rest.find('.'), b = a == std::string_view::npos ? a : rest.find('.', a + 1);
    if (b == std::string_view::npos || !AllDigitsText(rest.substr(0, a)) ||
        !AllDigitsText(rest.substr(a + 1, b - a - 1)) || !AllDigitsText(rest.substr(b + 1)) || a > 9)
      continue;
    const long pid = std::strtol(std::string(rest.substr(0, a)).c_str(), nullptr, 10);
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
    const std::string path = dir + "/" + std::string(n);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    ::unlink(path.c_str());
  }
  ::closedir(d);
}

}  // namespace

TextReader::~TextReader() { CloseText(*this); }

bool OpenTextRead(TextReader& r, const std::string& hostPath) {
  CloseText(r);
  r.pos = r.end = 0;
  r.nextCr = r.nextLf = kUnknown;
  r.drained = r.error = false;
  if (hostPath.empty()) return false;
  // Non-blocking, so that naming a pipe cannot hang the open; only a regular
  // file is a catalog or defaults file.
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  r.fd = fd;
  if (r.bufferSize == 0) r.bufferSize = 1;
  if (!r.buf || r.bufAllocated != r.bufferSize) {
    r.buf.reset(new char[r.bufferSize]);
    r.bufAllocated = r.bufferSize;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

void CloseText(TextReader& r) {
  if (r.fd >= 0) ::close(r.fd);
  r.fd = -1;
}

bool TextEof(TextReader& r) { return r.error || Peek(r) < 0; }

bool ParseIntegerToken(std::string_view tok, int64_t& value) {
  if (tok.empty() || tok.size() > kMaxNumber) return false;
  const char* s = tok.data();
  const char* e = s + tok.size();
  {
    // Up to 18 digits cannot overflow: the numbers of every real file.
    const char* d = s + (*s == '-' || *s == '+');
    size_t n = static_cast<size_t>(e - d);
    if (n >= 1 && n <= 18 && AllDigits(d, n)) {
      int64_t v = 0;
      for (; d < e; ++d) v = v * 10 + (*d - '0');
      value = *s == '-' ? -v : v;
      return true;
    }
  }
  if (*s == '+' && tok.size() > 1 && s[1] != '-') ++s;
  int64_t v = 0;
  auto res = std::from_chars(s, e, v);
  if (res.ec != std::errc() || res.ptr != e) return false;
  value = v;
  return true;
}

bool ParseRealToken(std::string_view tok, double& value) {
  if (tok.empty() || tok.size() > kMaxNumber) return false;
  const char* s = tok.data();
  const char* e = s + tok.size();
  bool neg = false;
  if (*s == '+' || *s == '-') { neg = *s == '-'; ++s; }
  size_t n = static_cast<size_t>(e - s);
  // Whole numbers of up to 15 digits, the sizes of every real catalog, are
  // exact as integers.
  if (n <= 15 && AllDigits(s, n)) {
    int64_t v = 0;
    for (const char* p = s; p < e; ++p) v = v * 10 + (*p - '0');
    value = neg ? -static_cast<double>(v) : static_cast<double>(v);
    return true;
  }
  // Otherwise: digits, an optional fraction, an optional exponent.
  const char* p = s;
  size_t mant = 0;
  while (p < e && *p >= '0' && *p <= '9') { ++p; ++mant; }
  if (p < e && *p == '.') {
    ++p;
    while (p < e && *p >= '0' && *p <= '9') { ++p; ++mant; }
  }
  bool ok = mant > 0;
  if (ok && p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    size_t exp = 0;
    while (p < e && *p >= '0' && *p <= '9') { ++p; ++exp; }
    ok = exp > 0;
  }
  if (!ok || p != e) return false;
  double v = 0;
  auto res = std::from_chars(s, e, v, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != e || !std::isfinite(v)) return false;
  value = neg ? -v : v;
  return true;
}

bool ReadInteger(TextReader& r, int64_t& value) {
  char tok[kMaxNumber];
  size_t len;
  if (!NumberToken(r, tok, len)) return false;
  if (!ParseIntegerToken({tok, len}, value)) { r.error = true; return false; }
  return true;
}

bool ReadReal(TextReader& r, double& value) {
  char tok[kMaxNumber];
  size_t len;
  if (!NumberToken(r, tok, len)) return false;
  if (!ParseRealToken({tok, len}, value)) { r.error = true; return false; }
  return true;
}

bool PeekLine(TextReader& r, const char*& text, size_t& len) {
  if (r.error) return false;
  if (r.pos == r.end && !ReadMore(r)) return false;
  size_t e = NextLineEnd(r);
  while (e == r.end && !r.drained) {
    // Reading more moves the line to the buffer's front: its end is
    // looked up again afterwards, also when nothing more came.
    const bool more = ReadMore(r);
    if (!more && (r.error || !r.drained)) return false;  // an error, or a line longer than the buffer
    e = NextLineEnd(r);
  }
  text = r.buf.get() + r.pos;
  len = e - r.pos;
  return true;
}

void SkipLine(TextReader& r, size_t len) {
  r.pos += len;
  TakeLineEnd(r);
}

int ReadChar(TextReader& r) {
  if (r.error) return -1;
  int c = Peek(r);
  if (c < 0 || c == '\n') return -1;
  ++r.pos;
  return c;
}

void ReadChars(TextReader& r, size_t n, std::string& out) {
  out.clear();
  if (r.error) return;
  while (out.size() < n) {
    int c = Peek(r);
    if (c < 0 || c == '\n') return;
    out.push_back(static_cast<char>(c));
    ++r.pos;
  }
}

void ReadLn(TextReader& r) {
  if (r.error) return;
  for (;;) {
    if (r.pos == r.end && !ReadMore(r)) return;
    size_t e = NextLineEnd(r);
    if (e < r.end) {
      r.pos = e;
      TakeLineEnd(r);
      return;
    }
    r.pos = r.end;
  }
}

TextWriter::~TextWriter() { DiscardText(*this); }

bool CreateText(TextWriter& w, const std::string& hostPath, FileOps& ops) {
  DiscardText(w);
  w.ops = &ops;
  w.error = false;
  w.used = 0;
  w.mode = -1;
  if (hostPath.empty()) return false;
  const std::string target = ReplacedFile(hostPath);
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    // Only a regular file is replaced: never a directory, and never a
    // device or pipe, which a file renamed over it would do away with.
    if (!S_ISREG(st.st_mode)) return false;
    // A file the user may not write stays as it is, as it would if it were
    // written in place.
    if (::access(target.c_str(), W_OK) != 0) return false;
    w.mode = static_cast<int>(st.st_mode & 07777);
  }
  const std::string dir = DirectoryOf(target);
  const std::string base = BaseOf(target).substr(0, 128);  // room for the suffix
  static const std::string host = HostName();
  RemoveDeadWritersFiles(dir, base, host);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.%ld.tmp", static_cast<long>(::getpid()), ++counter,
                  static_cast<long>(std::time(nullptr)) + attempt);
    std::string temp = dir + "/." + base + "." + host + suffix;
    // Created with the default permissions (umask applied); an existing
    // file's permissions are carried over below.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (w.mode >= 0) {
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) { /* kept as the creator's */ }
      ::fchmod(fd, static_cast<mode_t>(w.mode));
    }
    w.fd = fd;
    w.written = 0;
    w.finalPath = target;
    w.tempPath = temp;
    if (!w.buf) w.buf.reset(new char[kWriteBuffer]);
    return true;
  }
  return false;
}

bool OpenTextDirect(TextWriter& w, const std::string& hostPath, FileOps& ops) {
  DiscardText(w);
  w.ops = &ops;
  w.error = false;
  w.used = 0;
  w.mode = -1;
  if (hostPath.empty()) return false;
  int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  w.fd = fd;
  w.finalPath = hostPath;
  w.tempPath.clear();
  if (!w.buf) w.buf.reset(new char[kWriteBuffer]);
  return true;
}

void WriteText(TextWriter& w, std::string_view text) { Put(w, text.data(), text.size()); }

void WriteChar(TextWriter& w, char c) { Put(w, &c, 1); }

void WriteInteger(TextWriter& w, int64_t v, int width) {
  char d[24];
  auto res = std::to_chars(d, d + sizeof d, v);
  PutPadded(w, d, static_cast<size_t>(res.ptr - d), width);
}

size_t FormatWhole(double v, char* out) {
  if (std::isfinite(v) && std::fabs(v) < 9.0e18 && v == std::trunc(v))
    return static_cast<size_t>(std::to_chars(out, out + 24, static_cast<int64_t>(v)).ptr - out);
  int n = std::snprintf(out, kWholeMax, "%.0f", v);
  if (n < 0) return 0;
  if (n == 2 && out[0] == '-' && out[1] == '0') {  // a fraction just below 0
    out[0] = '0';
    n = 1;
  }
  return static_cast<size_t>(n) < kWholeMax ? static_cast<size_t>(n) : kWholeMax - 1;
}

void WriteReal(TextWriter& w, double v, int width) {
  char d[kWholeMax];
  PutPadded(w, d, FormatWhole(v, d), width);
}

void WriteLineEnd(TextWriter& w) { Put(w, "\r\n", 2); }

void WriteFormFeed(TextWriter& w) { Put(w, "\f", 1); }

bool CommitText(TextWriter& w) {
  if (w.fd < 0) return false;
  FileOps& ops = *w.ops;
  bool ok = !w.error && FlushBuffer(w);
  if (!w.tempPath.empty()) {
    // The new file is on the disk before it takes the old one's place, and
    // the place is on the disk before the write counts as done.
    if (ok && ops.Sync(w.fd) != 0) ok = false;
    if (ops.Close(w.fd) != 0) ok = false;
    w.fd = -1;
    if (ok && ops.Rename(w.tempPath.c_str(), w.finalPath.c_str()) != 0) ok = false;
    if (!ok) ::unlink(w.tempPath.c_str());
    else if (!SyncDirectory(ops, DirectoryOf(w.finalPath))) ok = false;
    w.tempPath.clear();
  } else {
    if (ops.Close(w.fd) != 0) ok = false;
    w.fd = -1;
  }
  if (!ok) w.error = true;
  return ok;
}

void DiscardText(TextWriter& w) {
  if (w.fd >= 0) w.ops->Close(w.fd);
  w.fd = -1;
  if (!w.tempPath.empty()) ::unlink(w.tempPath.c_str());
  w.tempPath.clear();
  w.used = 0;
}

std::string ReplacedFile(const std::string& hostPath) {
  // A catalog reached through a symbolic link is replaced where it lives.
  struct stat lst;
  if (::lstat(hostPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(hostPath.c_str(), nullptr)) {
      std::string target = real;
      std::free(real);
      return target;
    }
  }
  return hostPath;
}
