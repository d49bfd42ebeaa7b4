// Trees and images the volume-read benchmarks share, and the running of the
// tools that read the same trees beside us.
//
// The fixtures are large (up to a million files), so they are made once
// under $KIVOL_BENCH_DIR (default /var/tmp/kivol-bench) and kept for later
// runs; a stamp file marks each one complete. `rm -rf` that folder to get
// the disk space back.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace benchfx {

inline std::string BaseDir() {
  const char* d = std::getenv("KIVOL_BENCH_DIR");
  std::string b = d && *d ? d : "/var/tmp/kivol-bench";
  mkdir(b.c_str(), 0755);
  return b;
}

inline void MakeFile(const std::string& path, size_t size) {
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) { perror(path.c_str()); std::exit(1); }
  if (size && ftruncate(fd, off_t(size)) != 0) std::exit(1);
  close(fd);
}

inline void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) { perror(path.c_str()); std::exit(1); }
}

inline bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// What a tool run cost: wall time, the peak resident memory of the process
// (its own, not ours), and its exit status.
struct Ran {
  int rc = -1;
  double seconds = 0;
  long peakKiB = 0;
};

// The VmHWM line of /proc/PID/status, in KiB.
inline long PeakOf(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

// Runs argv with standard output to outPath (standard error discarded).
// The peak memory is read as the process ends, stopped at its exit under
// ptrace: the peak the kernel reports after the end would include ours (it
// keeps the larger peak of the image an exec replaced).
inline Ran Run(const std::vector<std::string>& args, const char* outPath = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Ran r;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY), out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644),
        err = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);  // stopped before the exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  for (;;) {
    if (waitpid(pid, &status, 0) < 0) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int sig = WSTOPSIG(status);
    if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
      r.peakKiB = PeakOf(pid);
      sig = 0;
    } else if (sig == SIGTRAP && (status >> 16) != 0) {
      sig = 0;  // an exec
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(sig)));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Empties the page, dentry and inode caches (root only). false when not allowed.
inline bool DropCaches() {
  sync();
  int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, "3\n", 2) == 2;
  close(fd);
  return ok;
}

// Names half DOS can show as they are, half long ones that need generated
// short names with tails, a hidden file in every directory.
inline void FillDir(const std::string& dir, int n, int seed) {
  for (int i = 0; i < n; ++i) {
    std::string name = i == 0       ? ".hidden settings"
                       : (i % 2)    ? "F" + std::to_string(seed % 1000) + "_" + std::to_string(i) + ".DAT"
                                    : "Document number " + std::to_string(i) + ".text";
    MakeFile(dir + "/" + name, size_t((i * 37 + seed) % 5000));
  }
}

// topDirs folders in the root, each with 39 subfolders; 100 files in every
// folder below the root. Entries a read finds: topDirs * 4,040.
inline std::string HostTree(int topDirs) {
  std::string root = BaseDir() + "/tree" + std::to_string(topDirs);
  std::string stamp = root + ".done";
  if (Exists(stamp)) return root;
  std::string cmd = "rm -rf '" + root + "'";
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  std::fprintf(stderr, "making %s ...\n", root.c_str());
  MakeDir(root);
  int seed = 0;
  for (int a = 0; a < topDirs; ++a) {
    std::string top = root + "/Top level directory " + std::to_string(a);
    MakeDir(top);
    FillDir(top, 100, seed++);
    for (int b = 0; b < 39; ++b) {
      std::string sub = top + "/SUB" + std::to_string(b);
      MakeDir(sub);
      FillDir(sub, 100, seed++);
    }
  }
  MakeFile(stamp, 0);
  return root;
}
inline size_t HostTreeEntries(int topDirs) { return size_t(topDirs) * 4040; }

// One directory holding n empty subdirectories.
inline std::string WideHostDir(int n) {
  std::string root = BaseDir() + "/wide" + std::to_string(n);
  std::string stamp = root + ".done";
  if (Exists(stamp)) return root;
  std::string cmd = "rm -rf '" + root + "'";
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  MakeDir(root);
  char buf[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "/dir%05d", i);
    MakeDir(root + buf);
  }
  MakeFile(stamp, 0);
  return root;
}

// One directory of n empty files named file000000.txt, file000001.txt ...:
// long names whose 8.3 bases (FILE0000, FILE0001 ...) share their tailed
// names, so every one of them needs a tail.
inline std::string SameBasisHostDir(int n) {
  std::string root = BaseDir() + "/same" + std::to_string(n);
  std::string stamp = root + ".done";
  if (Exists(stamp)) return root;
  std::string cmd = "rm -rf '" + root + "'";
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  MakeDir(root);
  char buf[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "/file%06d.txt", i);
    MakeFile(root + buf, 0);
  }
  MakeFile(stamp, 0);
  return root;
}

// A FAT32 image whose root holds n subdirectories (copied in by mtools from
// WideHostDir(n)). Empty when mkfs.fat or mcopy is missing.
inline std::string WideFatImage(int n) {
  std::string img = BaseDir() + "/wide" + std::to_string(n) + ".img";
  std::string stamp = img + ".done";
  if (Exists(stamp)) return img;
  std::string host = WideHostDir(n);
  unlink(img.c_str());
  std::fprintf(stderr, "making %s ...\n", img.c_str());
  std::string cmd = "mkfs.fat -F 32 -C '" + img + "' 262144 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -s -i '" +
                    img + "' '" + host + "'/* ::/";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "bench: mkfs.fat and mcopy are needed for the FAT image\n");
    return {};
  }
  MakeFile(stamp, 0);
  return img;
}

// A FAT32 image of `dirs` folders of `perDir` empty files, half of them
// with long names.
inline std::string FatTreeImage(int dirs, int perDir) {
  std::string tag = "fat" + std::to_string(dirs) + "x" + std::to_string(perDir);
  std::string img = BaseDir() + "/" + tag + ".img";
  std::string stamp = img + ".done";
  if (Exists(stamp)) return img;
  std::string host = BaseDir() + "/" + tag;
  std::string cmd = "rm -rf '" + host + "'";
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  MakeDir(host);
  std::vector<std::string> copy = {"mcopy", "-s", "-i", img};
  for (int d = 0; d < dirs; ++d) {
    std::string dir = host + "/Folder " + std::to_string(d);
    MakeDir(dir);
    for (int i = 0; i < perDir; ++i)
      MakeFile(dir + "/" + ((i % 2) ? "F" + std::to_string(i) + ".TXT"
                                    : "Long file name " + std::to_string(i) + ".txt"), 0);
    copy.push_back(dir);
  }
  copy.push_back("::/");
  unlink(img.c_str());
  if (Run({"mkfs.fat", "-F", "32", "-C", img, "262144"}).rc != 0 || Run(copy).rc != 0) {
    std::fprintf(stderr, "bench: mkfs.fat and mcopy are needed for the FAT image\n");
    return {};
  }
  MakeFile(stamp, 0);
  return img;
}

}  // namespace benchfx
