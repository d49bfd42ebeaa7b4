// libarchive in a helper process of its own: whatever it does to the
// process it runs in (memory without end, an end of the process, a loop)
// ends the helper, not the read. The helper is this program started again
// with a hidden word (a test program's main answers it the same way); its
// address space is bounded, and it is ended when it goes silent, when the
// user gives the read up, and when the run ends. It never opens the archive
// itself: the bytes come from this process, which reads them from the
// medium the archive lies on (a FAT or CD image through the DOS services,
// device errors answered in this process's dialogue), asked for one block
// at a time on a socket, the members streamed back on it as they are read.
// One helper serves every archive until it dies; the next archive starts
// another.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/member_list.h"

struct ArchiveHelperConfig {
  std::string program = "/proc/self/exe";
  // The helper's address space (its own program and libraries included).
  uint64_t memoryBytes = uint64_t(1) << 30;
  // Nothing heard from the helper this long while it lists: it is stuck.
  std::chrono::milliseconds silence{10000};
  // How often the wait for the helper looks at the watch (Esc, a signal).
  std::chrono::milliseconds glance{100};
  // The clock the silence is measured by (a test's own, to drive it).
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

struct ArchiveHelper {
  ArchiveHelperConfig config;
  int starts = 0;  // helpers started so far
  pid_t pid = -1;
  int fd = -1;  // this process's end of the socket
  ArchiveHelper() = default;
  ArchiveHelper(const ArchiveHelper&) = delete;
  ArchiveHelper& operator=(const ArchiveHelper&) = delete;
  ~ArchiveHelper();
};

// One libarchive pass over file in the helper, started first when none
// runs. A helper that dies, goes silent or is given up (the watch) is ended
// and the pass comes back with died set and the members heard until then.
PassResult HelperPass(ArchiveHelper& h, ByteFile& file, ArchiveKind kind, bool zipStreaming,
                      const ListBounds& bounds, std::vector<ArchiveMember>& out, ListWatch& watch);
// Ends the helper now (it is started again when next needed).
void EndHelper(ArchiveHelper& h);

struct HelperLister final : MemberLister {
  ArchiveHelper& helper;
  ListWatch& watch;
  HelperLister(ArchiveHelper& h, ListWatch& w) : helper(h), watch(w) {}
  PassResult Pass(ByteFile& file, ArchiveKind kind, bool zipStreaming, const ListBounds& bounds,
                  std::vector<ArchiveMember>& out) override {
    return HelperPass(helper, file, kind, zipStreaming, bounds, out, watch);
  }
};

// The helper's side, for a program's main: true when this process was
// started as the helper, and then the helper's whole run (its exit code).
bool IsArchiveHelperCall(int argc, char** argv);
int ArchiveHelperMain(int argc, char** argv);
