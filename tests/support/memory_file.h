// A byte file held in memory, for the readers of archives and compressed
// files; counts the reads that took bytes, so a test can tell how a reader
// goes through the file.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "files/bytefile.h"

struct MemoryByteFile : ByteFile {
  std::string bytes;
  int64_t pos = 0;
  int64_t reads = 0;  // calls of Read
  explicit MemoryByteFile(std::string b) : bytes(std::move(b)) {}
  int64_t Size() override { return int64_t(bytes.size()); }
  bool Seek(int64_t p) override {
    pos = p;
    return p >= 0;
  }
  int ReadByte() override {
    uint8_t b;
    return Read(&b, 1) == 1 ? b : -1;
  }
  int64_t Read(void* buf, int64_t n) override {
    ++reads;
    const int64_t m = std::max<int64_t>(0, std::min<int64_t>(n, Size() - pos));
    if (m > 0) std::memcpy(buf, bytes.data() + pos, size_t(m));
    pos += m;
    return m;
  }
};
