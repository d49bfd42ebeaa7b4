// Images of any size read in bounded memory: a FAT32 image of 268 million
// clusters (130 GiB apparent, a few KB on disk) is listed, counted and read
// under an address-space limit far below the size of its FAT.
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>

#include "dos/dos.h"
#include "media/fat_image.h"
#include "support/sparse_fat.h"
#include "support/dos_util.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers' shadow memory needs the address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

uint64_t VmBytes() {
  std::ifstream in("/proc/self/statm");
  uint64_t pages = 0;
  in >> pages;
  return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

// What the child found wrong, as its exit code.
enum Check { kOk = 0, kMap, kList, kLabel, kFree, kHello, kLast };

int ReadImage(const std::string& img, uint32_t clusters) {
  Kivol k;
  std::string err;
  if (!MapDrive(k.dos, 'A', {img}, err) || ChangeDir(k.dos, "A:\\") != DosErr::Ok) return kMap;
  auto l = ListCurrent(k);
  if (l.size() != 2 || !l.count("HELLO.TXT") || l["LAST.BIN"].size != 1024) return kList;
  std::string label;
  if (LabelSearch(k.dos, label) != DosErr::Ok || label != "SPARSE     ") return kLabel;
  uint64_t fr = 0;
  if (GetFreeClusters(k.dos, fr) != DosErr::Ok || fr != uint64_t(clusters) - 4) return kFree;
  auto h = OpenByteFile(k.dos, "HELLO.TXT");
  std::string s(5, '\0');
  if (!h || h->Read(s.data(), 5) != 5 || s != "hello" || h->ReadByte() != -1) return kHello;
  auto b = OpenByteFile(k.dos, "LAST.BIN");
  if (!b) return kLast;
  for (int i = 0; i < 1024; ++i)
    if (b->ReadByte() != (i & 255)) return kLast;
  return b->ReadByte() == -1 ? kOk : kLast;
}

TEST(LargeFatImage, ReadsInBoundedMemoryWhateverItsSize) {
  TempDir t;
  struct Case {
    uint32_t clusters;
    const char* what;
  } cases[] = {
      {70000, "a small FAT32 volume"},
      {268000000, "268 million clusters: a FAT of 1 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string img = t / "big.img";
    ASSERT_TRUE(sparse_fat::Make(img, c.clusters));
    struct stat st;
    ASSERT_EQ(stat(img.c_str(), &st), 0);
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 1u << 20);  // sparse: little on disk
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!kSanitized) {
        // Room for the program as it stands and 64 MiB more.
        rlimit lim{VmBytes() + (64u << 20), RLIM_INFINITY};
        lim.rlim_max = lim.rlim_cur;
        if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(100);
      }
      int code = 99;  // the memory ran out
      try {
        code = ReadImage(img, c.clusters);
      } catch (...) {
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the reader died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kOk);
  }
}

// A FAT32 image of C clusters cut short: at the start of its data (only the
// root and HELLO.TXT's clusters and h - 2 more are in it) or inside its FAT.
struct CutFat32 {
  static constexpr uint32_t C = 65 * 16384;  // a FAT of 65 cache pages
  static constexpr uint64_t kFat = 32 * 512;
  static constexpr uint32_t kFatSectors = uint32_t((uint64_t(C) + 2) * 4 / 512 + 1);
  static constexpr uint64_t kData = (32 + 2ull * kFatSectors) * 512;
};

TEST(CutFatImage, ClustersPastTheEndAreNotFree) {
  TempDir t;
  const std::string img = t / "cut.img";
  struct Case {
    uint64_t cutAt;
    uint64_t free;
  } cases[] = {
      {0, CutFat32::C - 4},                              // whole
      {CutFat32::kData + 1000 * 512, 1000 - 2},          // 1,000 clusters held
      {CutFat32::kData + 1000 * 512 + 100, 1000 - 2},    // and part of one more
      {CutFat32::kData + 2 * 512, 0},                    // the root and HELLO.TXT's
      {CutFat32::kFat + 10 * kFatPageBytes + 8, 0},      // inside the first FAT
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutAt);
    ASSERT_TRUE(sparse_fat::Make(img, CutFat32::C));
    if (c.cutAt) {
      ASSERT_EQ(truncate(img.c_str(), off_t(c.cutAt)), 0);
    }
    FatVolume v;
    FatFault f;
    ASSERT_TRUE(OpenFatVolume(img, v, f));
    uint64_t n = 0;
    ASSERT_TRUE(FatFreeClusters(v, n, f));
    EXPECT_EQ(n, c.free);
  }
}

TEST(CutFatImage, AChainReadsWholeAgainAfterAReadPastTheEnd) {
  TempDir t;
  const std::string img = t / "cut.img";
  ASSERT_TRUE(sparse_fat::Make(img, CutFat32::C));
  {
    // A chain 10, 11, 12 in the first page of the FAT.
    int fd = open(img.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    uint8_t chain[12];
    sparse_fat::Put32(chain, 11), sparse_fat::Put32(chain + 4, 12), sparse_fat::Put32(chain + 8, 0x0FFFFFFF);
    ASSERT_TRUE(sparse_fat::Write(fd, CutFat32::kFat + 10 * 4, chain, sizeof chain));
    close(fd);
  }
  // Cut inside the last page of the first FAT: the cache's 64 pages fill
  // from the pages before it.
  const uint64_t lastPage = CutFat32::kFat + uint64_t(kFatCachePages) * kFatPageBytes;
  ASSERT_EQ(truncate(img.c_str(), off_t(lastPage + 100)), 0);
  FatVolume v;
  FatFault f;
  ASSERT_TRUE(OpenFatVolume(img, v, f));
  std::vector<uint32_t> chain;
  ASSERT_TRUE(FatChain(v, 10, chain, f));
  EXPECT_EQ(chain, (std::vector<uint32_t>{10, 11, 12}));
  for (uint32_t page = 1; page < kFatCachePages; ++page)
    ASSERT_TRUE(FatChain(v, page * (kFatPageBytes / 4), chain, f)) << page;
  // The page past the end cannot be read; the slot it took (the first
  // page's, used longest ago) holds nothing of it.
  EXPECT_FALSE(FatChain(v, kFatCachePages * (kFatPageBytes / 4) + 1, chain, f));
  EXPECT_EQ(f.code, 8);
  ASSERT_TRUE(FatChain(v, 10, chain, f));
  EXPECT_EQ(chain, (std::vector<uint32_t>{10, 11, 12}));
}

}  // namespace
