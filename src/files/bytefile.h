// A file read byte by byte or in blocks from any position: what the readers
// of archive member lists take, whatever medium the file lies on.
#pragma once
#include <cstdint>

struct ByteFile {
  virtual ~ByteFile() = default;
  virtual int64_t Size() = 0;
  virtual bool Seek(int64_t pos) = 0;
  virtual int ReadByte() = 0;  // 0-255, or -1 at the end or on an error
  // Up to n bytes from the position into buf; fewer only at the end of the
  // file or on an error. The default goes through ReadByte; a medium that
  // can read blocks faster overrides it.
  virtual int64_t Read(void* buf, int64_t n) {
    uint8_t* out = static_cast<uint8_t*>(buf);
    int64_t got = 0;
    for (int b; got < n && (b = ReadByte()) >= 0;) out[got++] = static_cast<uint8_t>(b);
    return got;
  }
};
