// Images of any size read in bounded memory: a FAT32 image of 268 million
// clusters (130 GiB apparent, a few KB on disk) is listed, counted and read
// under an address-space limit far below the size of its FAT.
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>

#include "dos/dos.h"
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

}  // namespace
