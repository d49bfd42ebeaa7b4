#include "platform/textfile.h"

#include <fcntl.h>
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

namespace {

constexpr size_t kReadBuffer = 1 << 20;
constexpr size_t kWriteBuffer = 1 << 20;
// Longest number token taken; anything longer is not a number of these files.
constexpr size_t kMaxNumber = 400;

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
  if (r.end == kReadBuffer) return false;
  for (;;) {
    ssize_t n = ::read(r.fd, r.buf.get() + r.end, kReadBuffer - r.end);
    if (n > 0) { r.end += static_cast<size_t>(n); return true; }
    if (n == 0) { r.drained = true; return false; }
    if (errno == EINTR) continue;
    r.error = true;
    return false;
  }
}

// The next byte that is not a CR, or -1 at the file end; not taken.
inline int Peek(TextReader& r) {
  for (;;) {
    if (r.pos == r.end && !ReadMore(r)) return -1;
    char c = r.buf[r.pos];
    if (c != '\r') return static_cast<unsigned char>(c);
    ++r.pos;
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
    ssize_t n = ::write(w.fd, w.buf.get() + off, w.used - off);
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

void SyncDirectory(const std::string& dir) {
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  ::fsync(d);
  ::close(d);
}

}  // namespace

TextReader::~TextReader() { CloseText(*this); }

bool OpenTextRead(TextReader& r, const std::string& hostPath) {
  CloseText(r);
  r.pos = r.end = 0;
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
  if (!r.buf) r.buf.reset(new char[kReadBuffer]);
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
  const void* nl = std::memchr(r.buf.get() + r.pos, '\n', r.end - r.pos);
  while (!nl && !r.drained) {
    size_t scanned = r.end - r.pos;
    if (!ReadMore(r)) {
      if (r.error || !r.drained) return false;  // an error, or a line longer than the buffer
      break;
    }
    nl = std::memchr(r.buf.get() + r.pos + scanned, '\n', r.end - r.pos - scanned);
  }
  text = r.buf.get() + r.pos;
  len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : r.end - r.pos;
  return true;
}

void SkipLine(TextReader& r, size_t len) {
  r.pos += len;
  if (r.pos < r.end && r.buf[r.pos] == '\n') ++r.pos;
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
    const void* nl = std::memchr(r.buf.get() + r.pos, '\n', r.end - r.pos);
    if (nl) {
      r.pos = static_cast<size_t>(static_cast<const char*>(nl) - r.buf.get()) + 1;
      return;
    }
    r.pos = r.end;
  }
}

TextWriter::~TextWriter() { DiscardText(*this); }

bool CreateText(TextWriter& w, const std::string& hostPath) {
  DiscardText(w);
  w.error = false;
  w.used = 0;
  w.mode = -1;
  if (hostPath.empty()) return false;
  // A catalog reached through a symbolic link is replaced where it lives.
  std::string target = hostPath;
  struct stat lst;
  if (::lstat(hostPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(hostPath.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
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
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.%ld.tmp", static_cast<long>(::getpid()), ++counter,
                  static_cast<long>(std::time(nullptr)) + attempt);
    std::string temp = dir + "/." + base + suffix;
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

bool OpenTextDirect(TextWriter& w, const std::string& hostPath) {
  DiscardText(w);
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
  bool ok = !w.error && FlushBuffer(w);
  if (!w.tempPath.empty()) {
    if (ok && ::fsync(w.fd) != 0) ok = false;
    if (::close(w.fd) != 0) ok = false;
    w.fd = -1;
    if (ok && ::rename(w.tempPath.c_str(), w.finalPath.c_str()) != 0) ok = false;
    if (!ok) {
      ::unlink(w.tempPath.c_str());
    } else {
      SyncDirectory(DirectoryOf(w.finalPath));
    }
    w.tempPath.clear();
  } else {
    if (::close(w.fd) != 0) ok = false;
    w.fd = -1;
  }
  if (!ok) w.error = true;
  return ok;
}

void DiscardText(TextWriter& w) {
  if (w.fd >= 0) ::close(w.fd);
  w.fd = -1;
  if (!w.tempPath.empty()) ::unlink(w.tempPath.c_str());
  w.tempPath.clear();
  w.used = 0;
}
