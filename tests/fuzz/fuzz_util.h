// Helpers shared by the fuzz targets.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dos/dos.h"

// A directory for the files a target writes, made once per process and
// removed at its end; in memory (/dev/shm) where there is one, so that the
// writers' syncs cost nothing.
inline const std::string& ScratchDir() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string* dir = [] {
    std::string base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0) {
      const char* t = std::getenv("TMPDIR");
      base = t && *t ? t : "/tmp";
    }
    std::string tmpl = base + "/kivol-fuzz-XXXXXX";
    const char* p = mkdtemp(tmpl.data());
    if (!p) std::abort();
    auto* made = new std::string(p);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchDir(), ec);
    });
    return made;
  }();
  return *dir;
}

// The input as a file of the scratch directory.
inline std::string PutInput(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = ScratchDir() + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
  return path;
}

inline std::string FileBytes(const std::string& path) {
  std::string s;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return s;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

// The fuzzer's bytes as an archive file, positioned as a drive's file is: a
// seek may go past the end, where reading gives nothing.
struct MemoryFile : ByteFile {
  const uint8_t* data;
  int64_t size, pos = 0;
  MemoryFile(const uint8_t* d, size_t n) : data(d), size(static_cast<int64_t>(n)) {}
  int64_t Size() override { return size; }
  bool Seek(int64_t p) override {
    if (p < 0) return false;
    pos = p;
    return true;
  }
  int ReadByte() override { return pos < size ? data[pos++] : -1; }
  int64_t Read(void* buf, int64_t n) override {
    int64_t got = pos < size ? std::min(n, size - pos) : 0;
    if (got > 0) std::memcpy(buf, data + pos, static_cast<size_t>(got));
    pos += got;
    return got;
  }
};
