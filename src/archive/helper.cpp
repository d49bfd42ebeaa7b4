#include "archive/helper.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "files/bytefile.h"

extern char** environ;

namespace {

// The hidden word, and the variable that tells a started program it is the
// helper (a program that does not answer the word never starts another).
constexpr char kHelperWord[] = "--archive-helper-1";
constexpr char kHelperVariable[] = "KIVOL_ARCHIVE_HELPER";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Frames on the socket: a length (of the type byte and what follows), a
// type, then little-endian fields.
enum Frame : uint8_t {
  kList = 'L',      // to the helper: kind, streaming, file size, member and expansion bounds
  kData = 'D',      // to the helper: a position and the bytes there
  kRead = 'R',      // to this process: a position and a length wanted
  kMembers = 'M',   // to this process: members, one after the other
  kExpanded = 'X',  // to this process: bytes expanded so far
  kEnd = 'E',       // to this process: the pass's result
};

constexpr int64_t kPrefill = 64 * 1024;     // the archive's first bytes go with the request
constexpr int64_t kLargestBlock = 1 << 20;  // the most asked for at once
constexpr size_t kMemberBatch = 64 * 1024;
constexpr int64_t kExpansionStep = 4 << 20;  // expanded bytes between two words of it

void Put8(std::string& s, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  uint64_t Get(int n) {
    if (end - p < n) {
      ok = false;
      p = end;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    p += n;
    return v;
  }
};

// A frame's head: its length field and type, the rest to follow.
std::string Begin(Frame type) {
  std::string f(4, '\0');
  f.push_back(static_cast<char>(type));
  return f;
}
void Seal(std::string& f) {
  const uint32_t n = static_cast<uint32_t>(f.size() - 4);
  for (int i = 0; i < 4; ++i) f[i] = static_cast<char>(n >> (8 * i));
}

bool SendAll(int fd, const std::string& bytes) {
  for (size_t off = 0; off < bytes.size();) {
    ssize_t w = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    off += size_t(w);
  }
  return true;
}

bool ReadAll(int fd, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// One whole frame, waiting for it (the helper's side).
bool ReadFrame(int fd, uint8_t& type, std::string& body) {
  uint8_t head[5];
  if (!ReadAll(fd, head, 5)) return false;
  const uint32_t n = head[0] | head[1] << 8 | head[2] << 16 | uint32_t(head[3]) << 24;
  if (n == 0 || n > (64u << 20)) return false;
  type = head[4];
  body.resize(n - 1);
  return body.empty() || ReadAll(fd, body.data(), body.size());
}

void PutMember(std::string& f, const ArchiveMember& m) {
  Put8(f, uint64_t(m.size), 8);
  Put8(f, uint64_t(m.mtime), 8);
  Put8(f, (m.hasTime ? 1 : 0) | (m.isDir ? 2 : 0), 1);
  Put8(f, m.path.size(), 4);
  f += m.path;
}

bool GetMembers(Reader& r, std::vector<ArchiveMember>& out) {
  while (r.p < r.end) {
    ArchiveMember m;
    m.size = int64_t(r.Get(8));
    m.mtime = int64_t(r.Get(8));
    const uint64_t flags = r.Get(1);
    const uint64_t len = r.Get(4);
    if (!r.ok || uint64_t(r.end - r.p) < len) return false;
    m.hasTime = flags & 1;
    m.isDir = flags & 2;
    m.path.assign(reinterpret_cast<const char*>(r.p), len);
    r.p += len;
    out.push_back(std::move(m));
  }
  return true;
}

// ---- this process's side ----

void Reap(ArchiveHelper& h) {
  if (h.fd >= 0) close(h.fd);
  h.fd = -1;
  if (h.pid > 0) {
    kill(h.pid, SIGKILL);
    while (waitpid(h.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  h.pid = -1;
}

bool Start(ArchiveHelper& h) {
  // A program started as the helper that did not answer the word starts
  // none of its own.
  if (std::getenv(kHelperVariable)) return false;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Its own process group (the terminal's Ctrl-C is this process's to
  // answer), every signal at its default, none blocked.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  const std::string limit = std::to_string(h.config.memoryBytes);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kHelperVariable) + "=1");
  // The sanitizers' run times cannot start in a bounded address space:
  // there the bound is on the helper's resident memory instead.
  if (kSanitized) {
    const std::string mb = std::to_string(std::max<uint64_t>(h.config.memoryBytes >> 20, 1));
    for (const char* var : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
      const char* old = std::getenv(var);
      env.push_back(std::string(var) + "=" + (old ? std::string(old) + ":" : "") + "hard_rss_limit_mb=" + mb +
                    ":allocator_may_return_null=1");
    }
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = h.config.program, word = kHelperWord;
  char* argv[] = {prog.data(), word.data(), const_cast<char*>(limit.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, prog.c_str(), &fa, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    return false;
  }
  h.pid = pid;
  h.fd = sv[0];
  ++h.starts;
  return true;
}

// What this process hears from the helper, frame by frame.
struct Inbox {
  std::vector<uint8_t> buf;
  size_t at = 0;
  // A whole frame at the front, taken out; false while it has not all come.
  bool Take(uint8_t& type, Reader& body) {
    const size_t have = buf.size() - at;
    if (have < 5) return false;
    const uint8_t* p = buf.data() + at;
    const uint32_t n = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    if (have < 4 + size_t(n)) return false;
    type = p[4];
    body = Reader{p + 5, p + 4 + n};
    at += 4 + n;
    return true;
  }
  void Compact() {
    if (at == 0) return;
    buf.erase(buf.begin(), buf.begin() + long(at));
    at = 0;
  }
};

// The bytes the helper asks for, read here.
std::string DataFrame(ByteFile& file, int64_t pos, int64_t n) {
  std::string f = Begin(kData);
  Put8(f, uint64_t(pos), 8);
  const size_t head = f.size();
  f.resize(head + size_t(n));
  int64_t got = 0;
  if (n > 0 && file.Seek(pos)) got = std::max<int64_t>(file.Read(f.data() + head, n), 0);
  f.resize(head + size_t(got));
  Seal(f);
  return f;
}

}  // namespace

ArchiveHelper::~ArchiveHelper() { Reap(*this); }

void EndHelper(ArchiveHelper& h) { Reap(h); }

PassResult HelperPass(ArchiveHelper& h, ByteFile& file, ArchiveKind kind, bool zipStreaming,
                      const ListBounds& bounds, std::vector<ArchiveMember>& out, ListWatch& watch) {
  PassResult res;
  res.died = true;
  if (h.pid <= 0 && !Start(h)) return res;
  const int64_t size = file.Size();
  std::string req = Begin(kList);
  Put8(req, uint64_t(kind), 1);
  Put8(req, zipStreaming ? 1 : 0, 1);
  Put8(req, uint64_t(size), 8);
  Put8(req, uint64_t(std::min<size_t>(bounds.maxMembers, UINT64_MAX)), 8);
  Put8(req, uint64_t(bounds.maxExpanded), 8);
  Seal(req);
  // The request and the archive's first bytes in one write: one wake-up.
  if (!SendAll(h.fd, req + DataFrame(file, 0, std::min(kPrefill, size)))) {
    Reap(h);
    return res;
  }
  Inbox in;
  auto heard = h.config.now();
  // The watch may ask the user (the stop question waits for a key): that
  // time is this process's, not the helper's silence.
  auto givenUp = [&] {
    const auto before = h.config.now();
    const bool up = watch.GiveUp();
    heard += h.config.now() - before;
    return up;
  };
  int shown = -1;
  // How far a compressor's data has been read through: the file taken, or
  // the expansion bound neared, whichever is further.
  auto progress = [&](int64_t expanded, int64_t taken) {
    int pct = size > 0 ? int(100 * std::clamp<int64_t>(taken, 0, size) / size) : 0;
    if (bounds.maxExpanded > 0 && bounds.maxExpanded != INT64_MAX)
      pct = std::max(pct, int(100 * std::clamp<int64_t>(expanded, 0, bounds.maxExpanded) / bounds.maxExpanded));
    if (pct != shown) watch.Progress(shown = pct);
  };
  for (;;) {
    uint8_t type = 0;
    Reader body{nullptr, nullptr};
    while (in.Take(type, body)) {
      heard = h.config.now();
      if (type == kMembers) {
        if (!GetMembers(body, out)) {
          Reap(h);
          return res;
        }
      } else if (type == kRead) {
        const int64_t pos = int64_t(body.Get(8));
        const int64_t n = int64_t(body.Get(4));
        if (!body.ok || pos < 0 || n < 0 || n > kLargestBlock) {
          Reap(h);
          return res;
        }
        const int64_t want = pos < size ? std::min(n, size - pos) : 0;
        // A device error on the way is answered here, in this process's
        // dialogue, before the bytes go; the time it takes is not the
        // helper's silence.
        if (!SendAll(h.fd, DataFrame(file, pos, want))) {
          Reap(h);
          return res;
        }
        heard = h.config.now();
      } else if (type == kExpanded) {
        const int64_t expanded = int64_t(body.Get(8));
        progress(expanded, int64_t(body.Get(8)));
      } else if (type == kEnd) {
        res.opened = body.Get(1) != 0;
        res.intact = body.Get(1) != 0;
        res.died = !body.ok;
        if (res.died) Reap(h);
        return res;
      } else {
        Reap(h);
        return res;
      }
      if (givenUp()) {
        Reap(h);
        return res;
      }
    }
    in.Compact();
    struct pollfd p = {h.fd, POLLIN, 0};
    const int r = poll(&p, 1, int(h.config.glance.count()));
    if (r < 0 && errno != EINTR) {
      Reap(h);
      return res;
    }
    if (r > 0) {
      const size_t old = in.buf.size();
      in.buf.resize(old + 256 * 1024);
      const ssize_t got = read(h.fd, in.buf.data() + old, 256 * 1024);
      in.buf.resize(old + size_t(std::max<ssize_t>(got, 0)));
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {  // the helper is gone
        Reap(h);
        return res;
      }
      if (got > 0) continue;
    }
    if (givenUp() || h.config.now() - heard > h.config.silence) {
      Reap(h);
      return res;
    }
  }
}

// ---- the helper's side ----

namespace {

// The archive as the helper sees it: blocks asked for on the socket and
// kept, the first bytes sent with the request among them.
struct RemoteFile final : ByteFile {
  int fd;
  int64_t size;
  int64_t pos = 0;
  struct Block {
    int64_t at = 0;
    std::string bytes;
  };
  Block head, last;
  int64_t nextWant = 64 * 1024;
  std::function<void(const std::string&)> ask;  // sends a request, the members read so far before it
  RemoteFile(int f, int64_t s) : fd(f), size(s) {}
  int64_t Size() override { return size; }
  bool Seek(int64_t p) override {
    if (p < 0) return false;
    pos = p;
    return true;
  }
  int ReadByte() override {
    uint8_t b;
    return Read(&b, 1) == 1 ? b : -1;
  }
  static bool Holds(const Block& b, int64_t p) { return p >= b.at && p < b.at + int64_t(b.bytes.size()); }
  int64_t Read(void* buf, int64_t n) override {
    auto* o = static_cast<uint8_t*>(buf);
    int64_t got = 0;
    while (got < n && pos < size) {
      const Block* b = Holds(head, pos) ? &head : Holds(last, pos) ? &last : nullptr;
      if (!b) {
        if (!Fetch(n - got)) break;
        continue;
      }
      const int64_t m = std::min(n - got, b->at + int64_t(b->bytes.size()) - pos);
      std::memcpy(o + got, b->bytes.data() + (pos - b->at), size_t(m));
      pos += m;
      got += m;
    }
    return got;
  }
  // Reading on from the last block asks for more at once, up to a megabyte.
  bool Fetch(int64_t need) {
    const bool onward = pos == last.at + int64_t(last.bytes.size()) && !last.bytes.empty();
    nextWant = onward ? std::min<int64_t>(nextWant * 2, kLargestBlock) : 64 * 1024;
    const int64_t want = std::min(std::max(need, nextWant), std::min<int64_t>(kLargestBlock, size - pos));
    std::string f = Begin(kRead);
    Put8(f, uint64_t(pos), 8);
    Put8(f, uint64_t(want), 4);
    Seal(f);
    ask(f);
    uint8_t type = 0;
    std::string body;
    if (!ReadFrame(fd, type, body) || type != kData || body.size() < 8) _exit(0);  // this process is gone
    Reader r{reinterpret_cast<const uint8_t*>(body.data()), reinterpret_cast<const uint8_t*>(body.data()) + 8};
    last.at = int64_t(r.Get(8));
    last.bytes.assign(body, 8, std::string::npos);
    return last.at == pos && !last.bytes.empty();
  }
};

// Members batched on their way out, and word of every few megabytes
// expanded, so that a long expansion is not taken for silence.
struct SocketSink final : PassSink {
  int fd;
  std::string batch = Begin(kMembers);
  int64_t said = 0;  // expanded bytes last told
  explicit SocketSink(int f) : fd(f) {}
  void Flush(const std::string& after = {}) {
    std::string out;
    if (batch.size() > 5) {
      Seal(batch);
      out = std::move(batch);
      batch = Begin(kMembers);
    }
    out += after;
    if (!out.empty() && !SendAll(fd, out)) _exit(0);
  }
  void Member(ArchiveMember&& m) override {
    PutMember(batch, m);
    if (batch.size() >= kMemberBatch) Flush();
  }
  void Expanded(int64_t expanded, int64_t taken) override {
    if (expanded - said < kExpansionStep) return;
    std::string f = Begin(kExpanded);
    Put8(f, uint64_t(expanded), 8);
    Put8(f, uint64_t(taken), 8);
    Seal(f);
    Flush(f);
    said = expanded;
  }
};

}  // namespace

bool IsArchiveHelperCall(int argc, char** argv) {
  struct stat st;
  return argc == 3 && std::strcmp(argv[1], kHelperWord) == 0 && fstat(0, &st) == 0 && S_ISSOCK(st.st_mode);
}

int ArchiveHelperMain(int argc, char** argv) {
  // Ended with the process that serves it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 0;
  const uint64_t limit = std::strtoull(argv[2], nullptr, 10);
  if (!kSanitized && limit > 0) {
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_AS, &rl);
  }
  const int fd = 0;
  for (;;) {
    uint8_t type = 0;
    std::string body;
    if (!ReadFrame(fd, type, body)) return 0;
    if (type != kList) return 1;
    Reader r{reinterpret_cast<const uint8_t*>(body.data()),
             reinterpret_cast<const uint8_t*>(body.data()) + body.size()};
    const auto kind = static_cast<ArchiveKind>(r.Get(1));
    const bool streaming = r.Get(1) != 0;
    const int64_t size = int64_t(r.Get(8));
    ListBounds bounds;
    bounds.maxMembers = size_t(r.Get(8));
    bounds.maxExpanded = int64_t(r.Get(8));
    if (!r.ok) return 1;
    RemoteFile file(fd, size);
    // The first bytes come with the request.
    if (!ReadFrame(fd, type, body) || type != kData || body.size() < 8) return 1;
    file.head.at = 0;
    file.head.bytes.assign(body, 8, std::string::npos);
    SocketSink sink(fd);
    file.ask = [&sink](const std::string& request) { sink.Flush(request); };
    const PassResult res = ReadPass(file, kind, streaming, bounds, sink);
    // The last members and the result in one write.
    std::string end = Begin(kEnd);
    Put8(end, res.opened ? 1 : 0, 1);
    Put8(end, res.intact ? 1 : 0, 1);
    Seal(end);
    sink.Flush(end);
  }
}
