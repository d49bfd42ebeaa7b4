// The FAT image reader: each input is a disk image put in
// drive A:, walked, searched for its label, counted for free space and
// given a new label.
#include <sys/mman.h>
#include <unistd.h>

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
  for (const std::string& f : files) {
    auto bf = OpenByteFile(k.dos, f);
    for (int i = 0; bf && i < 70000 && bf->ReadByte() >= 0; ++i) ++steps;
  }
  for (const std::string& s : subs) {
    if (steps >= 100000) return;
    if (ChangeDir(k.dos, s) != DosErr::Ok) continue;
    Walk(k, depth + 1);
    if (ChangeDir(k.dos, "..") != DosErr::Ok) __builtin_trap();  // lost its way back
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("image", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) != ssize_t(size)) { close(fd); return 0; }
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
      LabelCreate(k.dos, "FUZZED     ");
      ChangeDir(k.dos, "A:\\");
      steps = 0;
      Walk(k, 0);
    }
  }
  close(fd);
  return 0;
}
