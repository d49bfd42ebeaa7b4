// The catalog of bench/duplicates_figures.sh: `bench_duplicates --make N DIR`
// writes DIR/DUPS.CAT, N files on 100 volumes (directory nodes of 1,000
// files each), and DIR/names.txt, the files' names one a line in catalog
// order, for the peer (LC_ALL=C sort | uniq -d) to read the same names.
// Nine names in ten are the file's own; the tenth repeats the name of an
// earlier file, mostly on another volume, mostly with that file's size.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::string NameOf(uint64_t id) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  static const char* kExt[] = {"TXT", "EXE", "DAT", "DOC"};
  uint64_t h = Mix(id);
  std::string n;
  for (int i = 0; i < 8; ++i, h >>= 5) n += kChars[h & 31];
  n += '.';
  n += kExt[h & 3];
  return n;
}

struct File {
  std::string name;
  uint64_t size;
};

int Make(uint64_t n, const std::string& dir) {
  const uint64_t volumes = 100, perDir = 1000;
  const uint64_t dirs = std::max<uint64_t>(1, n / (volumes * perDir));
  std::FILE* cat = std::fopen((dir + "/DUPS.CAT").c_str(), "wb");
  std::FILE* names = std::fopen((dir + "/names.txt").c_str(), "wb");
  if (!cat || !names) return 2;
  uint64_t i = 0;
  std::vector<File> files(perDir);
  for (uint64_t v = 0; v < volumes; ++v) {
    std::fprintf(cat, "24 %8.0f 0 F%cTDISK%03u:\r\n", 362496.0 * double(v + 1), v + 1 < volumes ? 'T' : 'F',
                 unsigned(v));
    for (uint64_t d = 0; d < dirs; ++d) {
      std::fprintf(cat, "0        0 0 T%cT\r\nDISK%03u:\\DATA\\SUB%03u\r\n", d + 1 < dirs ? 'T' : 'F',
                   unsigned(v), unsigned(d));
      for (File& f : files) {
        uint64_t id = i;
        const uint64_t h = Mix(i ^ 0x5bd1e995);
        if (i > 0 && h % 10 == 0) id = Mix(h) % i;  // an earlier file's name
        f.name = NameOf(id);
        f.size = (h % 100 < 3) ? Mix(h) % 100000 : Mix(id) % 100000;  // a few differ in size
        ++i;
      }
      std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
      for (size_t e = 0; e < files.size(); ++e) {
        const int date = (9 << 9) | (int(1 + e % 12) << 5) | int(1 + e % 28);  // 1989
        std::fprintf(cat, "32 %8llu %d F%cF%s\r\n", static_cast<unsigned long long>(files[e].size), date,
                     e + 1 < files.size() ? 'T' : 'F', files[e].name.c_str());
        std::fprintf(names, "%s\n", files[e].name.c_str());
      }
    }
  }
  std::fclose(cat);
  std::fclose(names);
  std::printf("%llu\n", static_cast<unsigned long long>(i));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--make") return Make(std::strtoull(argv[2], nullptr, 10), argv[3]);
  std::fprintf(stderr, "usage: bench_duplicates --make N DIR\n");
  return 2;
}
