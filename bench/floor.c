// The floor of a volume read: the least any reader of the facts a volume
// read records must do, with nothing else around it. Per directory it
// opens the directory from its parent's descriptor and lists it with
// getdents64 into a large buffer; per entry it asks statx for the type,
// mode, size, modification time, birth time and inode (relative to the
// directory's descriptor), and the user.DOSATTRIB attribute of files and
// directories, asking only its size until one in the directory has it, as
// the host listing does. It counts what a volume read counts: directories
// and files (not sockets, FIFOs, devices, dangling links, nor files whose
// DOS attributes say system), bytes of files; it enters neither links nor
// other file systems.
//
//   floor [-j N] [-s N] [-X] [-T] DIR
//   -j N  N threads sharing the directories (0: one per core this process
//         may run on); without -j one thread walks depth-first in name
//         order, as a volume read does
//   -s N  with threads, the entries of a directory of at least N entries
//         are shared among the threads (default 2048; 0: never)
//   -X    no user.DOSATTRIB (what the attribute costs)
//   -T    no statx either: names and getdents64 types only (what the
//         listing alone costs)
// Prints "F files, D directories, B bytes" as a volume read reports them
// (the directories with DIR itself), then on standard error the entries
// under DIR and the wall time.
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif

enum { kBufBytes = 1 << 20, kRange = 256 };
static const unsigned kMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME;

static int gNoXattr, gNoStat;
static size_t gShareFrom = 2048;
static atomic_int gHaveAt = 1;

// What the walk found, per thread, added up at the end.
typedef struct {
  uint64_t files, dirs, bytes;
} Counts;

// The names of one directory: a pool of NUL-terminated names and their
// offsets, in byte order.
typedef struct {
  char* pool;
  size_t poolLen, poolCap;
  uint32_t* at;
  size_t n, cap;
} Names;

static void* Grow(void* p, size_t* cap, size_t need, size_t elem) {
  if (need <= *cap) return p;
  size_t c = *cap ? *cap : 64;
  while (c < need) c *= 2;
  p = realloc(p, c * elem);
  if (!p) abort();
  *cap = c;
  return p;
}

static int ByName(const void* a, const void* b, void* pool) {
  return strcmp((const char*)pool + *(const uint32_t*)a, (const char*)pool + *(const uint32_t*)b);
}

// Sorting the offsets loses their types, so the types go into the pool:
// one byte before each name.
static int ReadNames(int dfd, Names* nm, char* buf) {
  nm->n = 0;
  nm->poolLen = 0;
  for (;;) {
    long got = syscall(SYS_getdents64, dfd, buf, kBufBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    for (long pos = 0; pos < got;) {
      struct dirent64* de = (struct dirent64*)(buf + pos);
      pos += de->d_reclen;
      const char* s = de->d_name;
      if (s[0] == '.' && (s[1] == 0 || (s[1] == '.' && s[2] == 0))) continue;
      size_t len = strlen(s);
      nm->pool = Grow(nm->pool, &nm->poolCap, nm->poolLen + len + 2, 1);
      nm->pool[nm->poolLen] = (char)de->d_type;
      memcpy(nm->pool + nm->poolLen + 1, s, len + 1);
      nm->at = Grow(nm->at, &nm->cap, nm->n + 1, sizeof *nm->at);
      nm->at[nm->n++] = (uint32_t)(nm->poolLen + 1);
      nm->poolLen += len + 2;
    }
  }
  return 0;
}

static void SortNames(Names* nm) { qsort_r(nm->at, nm->n, sizeof *nm->at, ByName, nm->pool); }

static ssize_t DosAttribRaw(int dfd, const char* dirPath, const char* name, char* val, size_t size) {
  if (atomic_load_explicit(&gHaveAt, memory_order_relaxed)) {
    struct {
      uint64_t value;
      uint32_t size, flags;
    } a = {(uint64_t)(uintptr_t)val, (uint32_t)size, 0};
    long r = syscall(SYS_getxattrat, dfd, name, 0, "user.DOSATTRIB", &a, sizeof a);
    if (r >= 0 || errno != ENOSYS) return r;
    atomic_store(&gHaveAt, 0);
  }
  char path[8192];
  size_t ld = strlen(dirPath), ln = strlen(name);
  if (ld + ln + 2 > sizeof path) return -1;
  memcpy(path, dirPath, ld);
  path[ld] = '/';
  memcpy(path + ld + 1, name, ln + 1);
  return getxattr(path, "user.DOSATTRIB", val, size);
}

// The DOS bits of user.DOSATTRIB, or -1; *seen: one of the directory's
// names had it, so its value is asked for at once.
static int DosAttrib(int dfd, const char* dirPath, const char* name, int* seen, int* unsupported) {
  if (gNoXattr || *unsupported) return -1;
  char val[256];
  ssize_t r;
  if (*seen) {
    r = DosAttribRaw(dfd, dirPath, name, val, sizeof val);
  } else {
    r = DosAttribRaw(dfd, dirPath, name, NULL, 0);
    if (r > 0) {
      *seen = 1;
      r = DosAttribRaw(dfd, dirPath, name, val, sizeof val);
    }
  }
  if (r < 0 && (errno == ENOTSUP || errno == ENOSYS)) *unsupported = 1;
  if (r < 3 || val[0] != '0' || (val[1] != 'x' && val[1] != 'X')) return -1;
  unsigned v = 0;
  ssize_t i = 2;
  for (; i < r && i < 10; ++i) {
    char c = val[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + (unsigned)d;
  }
  return i == 2 ? -1 : (int)(v & 0x27);
}

// One entry: 1 a file, 2 a directory to enter, 3 a directory not entered
// (a link to one, another file system), 0 not counted.
static int ReadEntry(int dfd, const char* dirPath, uint64_t dirDev, const char* name, unsigned char dtype,
                     int* seen, int* unsupported, uint64_t* bytes) {
  if (gNoStat) {
    if (dtype == DT_DIR) return 2;
    if (dtype == DT_REG) return 1;
    return 0;
  }
  struct statx sx;
  if (statx(dfd, name, AT_SYMLINK_NOFOLLOW, kMask, &sx) != 0) return 0;
  uint64_t dev = (uint64_t)sx.stx_dev_major << 32 | sx.stx_dev_minor;
  int link = 0;
  if (S_ISLNK(sx.stx_mode)) {
    struct statx tx;
    if (statx(dfd, name, 0, kMask, &tx) != 0 || !(S_ISDIR(tx.stx_mode) || S_ISREG(tx.stx_mode))) return 0;
    if (S_ISDIR(tx.stx_mode)) link = 1;
    sx = tx;
  }
  if (!S_ISREG(sx.stx_mode) && !S_ISDIR(sx.stx_mode)) return 0;
  int a = DosAttrib(dfd, dirPath, name, seen, unsupported);
  if (a >= 0 && (a & 0x04)) return 0;  // a system file
  if (S_ISREG(sx.stx_mode)) {
    *bytes += sx.stx_size;
    return 1;
  }
  if (link || dev != dirDev || (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT)) return 3;
  return 2;
}

// Entries [from, to) of a listing: each one's kind into kind[], counted.
static void ReadEntries(int dfd, const char* path, uint64_t dev, const Names* nm, size_t from, size_t to,
                        unsigned char* kind, int* seen, int* unsupported, Counts* c) {
  for (size_t i = from; i < to; ++i) {
    const char* s = nm->pool + nm->at[i];
    kind[i] = (unsigned char)ReadEntry(dfd, path, dev, s, (unsigned char)s[-1], seen, unsupported, &c->bytes);
    if (kind[i] == 1) ++c->files;
    if (kind[i] >= 2) ++c->dirs;
  }
}

static uint64_t DevOf(int dfd) {
  struct statx sx;
  if (statx(dfd, "", AT_EMPTY_PATH, STATX_INO, &sx) != 0) return 0;
  return (uint64_t)sx.stx_dev_major << 32 | sx.stx_dev_minor;
}

static char* Join(const char* a, const char* b) {
  size_t la = strlen(a), lb = strlen(b);
  char* p = malloc(la + lb + 2);
  if (!p) abort();
  memcpy(p, a, la);
  p[la] = '/';
  memcpy(p + la + 1, b, lb + 1);
  return p;
}

// ---------------------------------------------------------------------------
// One thread: depth-first, subdirectories in name order, every entry of a
// directory read before the first subdirectory is entered.

static void WalkOne(int dfd, const char* path, uint64_t dev, char* buf, Counts* c) {
  Names nm = {0};
  if (ReadNames(dfd, &nm, buf) != 0) {
    close(dfd);
    return;
  }
  SortNames(&nm);
  unsigned char* kind = malloc(nm.n ? nm.n : 1);
  if (!kind) abort();
  int seen = 0, unsupported = 0;
  ReadEntries(dfd, path, dev, &nm, 0, nm.n, kind, &seen, &unsupported, c);
  for (size_t i = 0; i < nm.n; ++i) {
    if (kind[i] != 2) continue;
    const char* s = nm.pool + nm.at[i];
    int sub = openat(dfd, s, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sub < 0) continue;
    char* p = Join(path, s);
    WalkOne(sub, p, dev, buf, c);
    free(p);
  }
  close(dfd);
  free(kind);
  free(nm.pool);
  free(nm.at);
}

// ---------------------------------------------------------------------------
// N threads: a stack of directories to read, shared by all; a directory of
// many entries is read by whichever threads are free, a range at a time.

// A directory open for its entries and its children, which hold it (refs)
// until each of them is opened from it.
typedef struct Dir {
  atomic_int refs;
  int fd;
  uint64_t dev;
  char* path;
} Dir;

typedef struct Big {
  Dir* dir;
  Names nm;
  unsigned char* kind;
  atomic_size_t next, done;
  atomic_int seen;
  atomic_int refs;
} Big;

typedef struct Task {
  struct Task* below;
  Dir* parent;  // a directory to open and read: its parent and name,
  char* name;
  Dir* opened;  // or one already open (the root),
  Big* big;     // or a share of a big directory's entries
} Task;

static pthread_mutex_t gMu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gWork = PTHREAD_COND_INITIALIZER;
static Task* gTop;
static int gBusy, gThreads, gIdle;

static void Push(Task* t) {
  pthread_mutex_lock(&gMu);
  t->below = gTop;
  gTop = t;
  if (gIdle) pthread_cond_signal(&gWork);
  pthread_mutex_unlock(&gMu);
}

static void Release(Dir* d) {
  if (atomic_fetch_sub(&d->refs, 1) != 1) return;
  close(d->fd);
  free(d->path);
  free(d);
}

static void PushDir(Dir* parent, const char* name) {
  Task* t = calloc(1, sizeof *t);
  if (!t) abort();
  t->parent = parent;
  t->name = strdup(name);
  atomic_fetch_add(&parent->refs, 1);
  Push(t);
}

// Last to first, so that the stack gives them back in name order.
static void PushSubdirs(Dir* d, const Names* nm, const unsigned char* kind) {
  for (size_t i = nm->n; i-- > 0;)
    if (kind[i] == 2) PushDir(d, nm->pool + nm->at[i]);
}

// Reads entries of a big directory a range at a time until none are left;
// whoever reads the last range queues its subdirectories.
static void HelpBig(Big* b, Counts* c) {
  const size_t n = b->nm.n;
  int unsupported = 0;
  for (;;) {
    size_t from = atomic_fetch_add(&b->next, kRange);
    if (from >= n) break;
    size_t to = from + kRange < n ? from + kRange : n;
    int seen = atomic_load(&b->seen);
    ReadEntries(b->dir->fd, b->dir->path, b->dir->dev, &b->nm, from, to, b->kind, &seen, &unsupported, c);
    if (seen) atomic_store(&b->seen, 1);
    if (atomic_fetch_add(&b->done, to - from) + (to - from) == n) PushSubdirs(b->dir, &b->nm, b->kind);
  }
  if (atomic_fetch_sub(&b->refs, 1) == 1) {
    Release(b->dir);
    free(b->kind);
    free(b->nm.pool);
    free(b->nm.at);
    free(b);
  }
}

static Dir* NewDir(int fd, uint64_t dev, char* path) {
  Dir* d = calloc(1, sizeof *d);
  if (!d) abort();
  d->fd = fd;
  d->dev = dev;
  d->path = path;
  atomic_init(&d->refs, 1);
  return d;
}

// Opens the task's directory from its parent's descriptor, then lets the
// parent go: its children hold it, it needs nothing above it.
static Dir* OpenTask(Task* t) {
  if (t->opened) return t->opened;
  Dir* parent = t->parent;
  int fd = openat(parent->fd, t->name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Dir* d = fd < 0 ? NULL : NewDir(fd, parent->dev, Join(parent->path, t->name));
  Release(parent);
  return d;
}

static void ReadDir(Task* t, char* buf, Names* nm, Counts* c) {
  Dir* d = OpenTask(t);
  if (!d) return;
  const int fd = d->fd;
  if (ReadNames(fd, nm, buf) != 0) {
    Release(d);
    return;
  }
  SortNames(nm);
  if (gShareFrom && nm->n >= gShareFrom && gThreads > 1) {
    Big* b = calloc(1, sizeof *b);
    if (!b) abort();
    b->dir = d;
    b->nm = *nm;
    *nm = (Names){0};
    b->kind = calloc(b->nm.n, 1);
    if (!b->kind) abort();
    atomic_init(&b->refs, gThreads);
    for (int i = 1; i < gThreads; ++i) {
      Task* h = calloc(1, sizeof *h);
      if (!h) abort();
      h->big = b;
      Push(h);
    }
    HelpBig(b, c);
    return;
  }
  int seen = 0, unsupported = 0;
  unsigned char* kind = malloc(nm->n ? nm->n : 1);
  if (!kind) abort();
  ReadEntries(fd, d->path, d->dev, nm, 0, nm->n, kind, &seen, &unsupported, c);
  PushSubdirs(d, nm, kind);
  free(kind);
  Release(d);
}

typedef struct {
  Counts c;
  pthread_t id;
} Worker;

static void* Work(void* arg) {
  Worker* w = arg;
  char* buf = malloc(kBufBytes);
  if (!buf) abort();
  Names nm = {0};
  pthread_mutex_lock(&gMu);
  for (;;) {
    while (!gTop && gBusy) {
      ++gIdle;
      pthread_cond_wait(&gWork, &gMu);
      --gIdle;
    }
    if (!gTop) break;  // nothing queued and nobody reading: done
    Task* t = gTop;
    gTop = t->below;
    ++gBusy;
    pthread_mutex_unlock(&gMu);
    if (t->big) HelpBig(t->big, &w->c);
    else ReadDir(t, buf, &nm, &w->c);
    free(t->name);
    free(t);
    pthread_mutex_lock(&gMu);
    if (--gBusy == 0 && !gTop) pthread_cond_broadcast(&gWork);
  }
  pthread_mutex_unlock(&gMu);
  free(buf);
  free(nm.pool);
  free(nm.at);
  return NULL;
}

static int CoresAllowed(void) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? (int)n : 1;
}

int main(int argc, char** argv) {
  int jobs = -1, opt;
  while ((opt = getopt(argc, argv, "j:s:XT")) != -1) {
    switch (opt) {
      case 'j': jobs = atoi(optarg); break;
      case 's': gShareFrom = (size_t)strtoul(optarg, NULL, 10); break;
      case 'X': gNoXattr = 1; break;
      case 'T': gNoStat = gNoXattr = 1; break;
      default:
        fprintf(stderr, "usage: floor [-j N] [-s N] [-X] [-T] DIR\n");
        return 2;
    }
  }
  if (optind + 1 != argc) {
    fprintf(stderr, "usage: floor [-j N] [-s N] [-X] [-T] DIR\n");
    return 2;
  }
  const char* root = argv[optind];
  // Held open: a parent per level and per directory with children queued.
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    perror(root);
    return 1;
  }
  Counts total = {0};
  if (jobs < 0) {
    char* buf = malloc(kBufBytes);
    if (!buf) abort();
    WalkOne(fd, root, DevOf(fd), buf, &total);
    free(buf);
  } else {
    gThreads = jobs == 0 ? CoresAllowed() : jobs;
    Task* t = calloc(1, sizeof *t);
    if (!t) abort();
    t->opened = NewDir(fd, DevOf(fd), strdup(root));
    gTop = t;
    Worker* ws = calloc((size_t)gThreads, sizeof *ws);
    if (!ws) abort();
    for (int i = 0; i < gThreads; ++i) pthread_create(&ws[i].id, NULL, Work, &ws[i]);
    for (int i = 0; i < gThreads; ++i) {
      pthread_join(ws[i].id, NULL);
      total.files += ws[i].c.files;
      total.dirs += ws[i].c.dirs;
      total.bytes += ws[i].c.bytes;
    }
    free(ws);
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double ms = (double)(t1.tv_sec - t0.tv_sec) * 1e3 + (double)(t1.tv_nsec - t0.tv_nsec) / 1e6;
  printf("%llu files, %llu directories, %llu bytes\n", (unsigned long long)total.files,
         (unsigned long long)total.dirs + 1, (unsigned long long)total.bytes);
  fprintf(stderr, "%llu entries, %.1f ms\n", (unsigned long long)(total.files + total.dirs), ms);
  return 0;
}
