// A FAT32 image of a given number of 512-byte clusters written as a sparse
// file: its apparent size follows the cluster count, while only the boot
// sector, the first and last FAT sectors and three clusters hold data.
//   label SPARSE, root directory in cluster 2
//   HELLO.TXT   5 bytes in cluster 3 ("hello")
//   LAST.BIN    1,024 bytes in the last two clusters, bytes i & 255
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace sparse_fat {

inline void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void Put32(uint8_t* p, uint32_t v) { Put16(p, v & 0xFFFF); Put16(p + 2, v >> 16); }

inline bool Write(int fd, uint64_t at, const void* p, size_t n) {
  return pwrite(fd, p, n, off_t(at)) == ssize_t(n);
}

// A directory entry: name "BASE    EXT", attribute, first cluster, size.
inline void Entry(uint8_t* e, const char* name11, uint8_t attr, uint32_t cluster, uint32_t size) {
  std::memcpy(e, name11, 11);
  e[11] = attr;
  Put16(e + 20, cluster >> 16);
  Put16(e + 24, (21 << 9) | (2 << 5) | 3);  // 2001-02-03
  Put16(e + 26, cluster & 0xFFFF);
  Put32(e + 28, size);
}

// Writes the image; false if the file cannot be made.
inline bool Make(const std::string& path, uint32_t clusters) {
  const uint32_t reserved = 32, fatSectors = uint32_t((uint64_t(clusters) + 2) * 4 / 512 + 1);
  const uint64_t total = reserved + 2ull * fatSectors + clusters;
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, off_t(total * 512)) == 0;
  uint8_t b[512] = {0xEB, 0x58, 0x90, 'M', 'S', 'W', 'I', 'N', '4', '.', '1'};
  Put16(b + 11, 512);
  b[13] = 1;
  Put16(b + 14, reserved);
  b[16] = 2;
  b[21] = 0xF8;
  Put32(b + 32, uint32_t(total));
  Put32(b + 36, fatSectors);
  Put32(b + 44, 2);  // root cluster
  Put16(b + 48, 1);
  b[66] = 0x29;
  std::memcpy(b + 71, "SPARSE     FAT32   ", 19);
  b[510] = 0x55, b[511] = 0xAA;
  ok = ok && Write(fd, 0, b, 512);
  const uint32_t last = clusters + 1;  // the highest cluster number
  for (uint32_t f = 0; f < 2; ++f) {
    const uint64_t fat = (reserved + uint64_t(f) * fatSectors) * 512;
    uint8_t head[16] = {};
    Put32(head, 0x0FFFFFF8), Put32(head + 4, 0x0FFFFFFF), Put32(head + 8, 0x0FFFFFFF), Put32(head + 12, 0x0FFFFFFF);
    uint8_t tail[8] = {};
    Put32(tail, last), Put32(tail + 4, 0x0FFFFFFF);
    ok = ok && Write(fd, fat, head, sizeof head) && Write(fd, fat + uint64_t(last - 1) * 4, tail, sizeof tail);
  }
  const uint64_t data = (reserved + 2ull * fatSectors) * 512;
  uint8_t root[512] = {};
  Entry(root, "SPARSE     ", 0x08, 0, 0);
  Entry(root + 32, "HELLO   TXT", 0x20, 3, 5);
  Entry(root + 64, "LAST    BIN", 0x20, last - 1, 1024);
  ok = ok && Write(fd, data, root, 512) && Write(fd, data + 512, "hello", 5);
  uint8_t tail[1024];
  for (int i = 0; i < 1024; ++i) tail[i] = uint8_t(i);
  ok = ok && Write(fd, data + uint64_t(last - 1 - 2) * 512, tail, sizeof tail);
  return close(fd) == 0 && ok;
}

}  // namespace sparse_fat
