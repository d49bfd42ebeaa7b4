// libFuzzer target for the UDF image reader: each input becomes an image
// in drive A:, which is walked (every file read to its end, in blocks and
// by seeks), searched for its label, measured, and refused a new label.
//
// An input holds the image's 2048-byte sectors sparsely, so that seeds stay
// small: a flags byte, then pieces of [sector: 2 bytes, little endian]
// [length: 2 bytes, at most 2048][the bytes], each laid at the start of its
// sector over zeros; the image ends where the last piece ends. With bit 0
// of the flags set, every descriptor tag in the image is made whole again
// (checksum and CRC) before it is read, so that changed fields reach the
// reader past its checks of them.
// Seeds: tests/fuzz/corpus/udf/, made by tests/fuzz/make_udf_seeds.sh.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "media/iso_image.h"
#include "media/udf_image.h"
#include "run/kivol.h"

namespace {

size_t steps = 0;
bool udf = false;  // the drive reads the image through UDF (not its ISO 9660 side, nor as FAT)

void Walk(Kivol& k, int depth) {
  SearchRec r;
  std::vector<std::string> subs, files;
  for (int rc = FindFirst(k.dos, "*.*", 0x16, r); rc == 0 && steps < 100000; rc = FindNext(k.dos, r), ++steps) {
    if (udf && r.realName.find('/') != std::string::npos) __builtin_trap();  // a name no path can hold
    if (!(r.attr & 0x10)) files.push_back(r.name);
    else if (r.name[0] != '.') subs.push_back(r.name);
  }
  std::vector<uint8_t> block(70000);
  for (const std::string& f : files) {
    auto bf = OpenByteFile(k.dos, f);
    if (!bf) continue;
    int64_t n = bf->Read(block.data(), int64_t(block.size()));
    if (n < 0 || n > bf->Size()) __builtin_trap();  // more than the file holds
    // Far into a large (sparse) file, and at its end.
    if (bf->Seek(bf->Size() / 2)) bf->Read(block.data(), 4096);
    if (bf->Size() > 0 && bf->Seek(bf->Size() - 1)) bf->ReadByte();
    ++steps;
  }
  for (const std::string& s : subs) {
    if (steps >= 100000) return;
    if (ChangeDir(k.dos, s) != DosErr::Ok) continue;
    Walk(k, depth + 1);
    if (ChangeDir(k.dos, "..") != DosErr::Ok) __builtin_trap();  // lost its way back
  }
}

uint16_t Crc(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = uint16_t(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Every 4-byte aligned place of a sector that looks like a tag gets a
// right checksum and CRC (over what the sector holds of it).
void Reseal(uint8_t* sec, size_t n) {
  for (size_t at = 0; at + 16 <= n; at += 4) {
    uint8_t* d = sec + at;
    const unsigned id = d[0] | d[1] << 8;
    const size_t len = std::min<size_t>(d[10] | d[11] << 8, n - at - 16);
    if (!(id <= 9 || (id >= 256 && id <= 266)) || (d[2] != 2 && d[2] != 3) || d[3] || d[5]) continue;
    const uint16_t crc = Crc(d + 16, len);
    d[8] = uint8_t(crc), d[9] = uint8_t(crc >> 8);
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
      if (i != 4) sum = uint8_t(sum + d[i]);
    d[4] = sum;
  }
}

// The image in the file: its sectors written where the pieces say, the
// rest left as holes (a piece far out costs nothing).
bool PutImage(int fd, const uint8_t* data, size_t size) {
  if (size == 0) return false;
  const bool reseal = data[0] & 1;
  uint64_t end = 0;
  uint8_t sec[2048];
  for (size_t i = 1; i + 4 <= size;) {
    const uint64_t at = uint64_t(data[i] | data[i + 1] << 8) * 2048;
    size_t len = std::min<size_t>(size_t(data[i + 2] | data[i + 3] << 8), 2048);
    i += 4;
    len = std::min(len, size - i);
    std::memcpy(sec, data + i, len);
    if (reseal) Reseal(sec, len);
    if (pwrite(fd, sec, len, off_t(at)) != ssize_t(len)) return false;
    end = std::max(end, at + len);
    i += len;
  }
  return ftruncate(fd, off_t(end)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("udf", 0);
  if (fd < 0) return 0;
  if (!PutImage(fd, data, size)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  {
    struct stat st;
    MediumFault f;
    std::unique_ptr<Medium> m = stat(path.c_str(), &st) == 0 ? OpenMedium(path, st, f) : nullptr;
    udf = m && UdfMediumIdentity(*m);
  }
  {
    Kivol k;
    std::string err;
    MapDrive(k.dos, 'A', {path}, err);
    if (ChangeDir(k.dos, "A:\\") == DosErr::Ok) {
      steps = 0;
      Walk(k, 0);
      std::string label;
      LabelSearch(k.dos, label);
      uint64_t fr = 0, spc = 0, bps = 0;
      GetFreeClusters(k.dos, fr);
      GetAllocInfo(k.dos, spc, bps);
      // A disc takes no label (an input may come to be a FAT image, which does).
      const bool disc = IsUdfImage(fd) || IsIsoImage(fd);
      if (LabelCreate(k.dos, "FUZZED     ") == DosErr::Ok && disc) __builtin_trap();
    }
  }
  close(fd);
  return 0;
}
