// libFuzzer target for the CD image reader: each input becomes an image in
// drive A:, which is walked (every file read to its end), searched for its
// label, measured, and refused a new label.
//
// An input holds the image's sectors from 16 on, sparsely, so that seeds
// stay small: pieces of [sector - 16: 1 byte][length: 2 bytes, little
// endian, at most 2048][the bytes], each laid at the start of its sector
// over zeros; the image ends where the last piece ends.
// Seeds: tests/fuzz/corpus/iso/, made by tests/fuzz/make_iso_seeds.sh.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "run/kivol.h"

namespace {

size_t steps = 0;

void Walk(Kivol& k, int depth) {
  SearchRec r;
  std::vector<std::string> subs, files;
  for (int rc = FindFirst(k.dos, "*.*", 0x16, r); rc == 0 && steps < 100000; rc = FindNext(k.dos, r), ++steps) {
    if (!(r.attr & 0x10)) files.push_back(r.name);
    else if (r.name[0] != '.') subs.push_back(r.name);
  }
  std::vector<uint8_t> block(70000);
  for (const std::string& f : files) {
    auto bf = OpenByteFile(k.dos, f);
    if (!bf) continue;
    int64_t n = bf->Read(block.data(), int64_t(block.size()));
    if (n < 0 || n > bf->Size()) __builtin_trap();  // more than the file holds
    for (int i = 0; i < 1000 && bf->ReadByte() >= 0; ++i) ++steps;
  }
  for (const std::string& s : subs) {
    if (steps >= 100000) return;
    if (ChangeDir(k.dos, s) != DosErr::Ok) continue;
    Walk(k, depth + 1);
    if (ChangeDir(k.dos, "..") != DosErr::Ok) __builtin_trap();  // lost its way back
  }
}

std::vector<uint8_t> Image(const uint8_t* data, size_t size) {
  std::vector<uint8_t> img(16 * 2048, 0);
  for (size_t i = 0; i + 3 <= size;) {
    size_t at = (16 + size_t(data[i])) * 2048;
    size_t len = std::min<size_t>(size_t(data[i + 1] | data[i + 2] << 8), 2048);
    i += 3;
    len = std::min(len, size - i);
    if (img.size() < at + len) img.resize(at + len, 0);
    std::memcpy(img.data() + at, data + i, len);
    i += len;
  }
  return img;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> img = Image(data, size);
  int fd = memfd_create("cd", 0);
  if (fd < 0) return 0;
  if (write(fd, img.data(), img.size()) != ssize_t(img.size())) {
    close(fd);
    return 0;
  }
  {
    Kivol k;
    std::string err;
    MapDrive(k.dos, 'A', {"/proc/self/fd/" + std::to_string(fd)}, err);
    if (ChangeDir(k.dos, "A:\\") == DosErr::Ok) {
      steps = 0;
      Walk(k, 0);
      std::string label;
      LabelSearch(k.dos, label);
      uint64_t fr = 0, spc = 0, bps = 0;
      GetFreeClusters(k.dos, fr);
      GetAllocInfo(k.dos, spc, bps);
      if (LabelCreate(k.dos, "FUZZED     ") == DosErr::Ok) __builtin_trap();  // a CD takes no label
    }
  }
  close(fd);
  return 0;
}
