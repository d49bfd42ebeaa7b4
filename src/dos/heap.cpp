#include "dos/heap.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "dos/runerror.h"

namespace {

// The first line of a small file, "" when it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);
  return line;
}

// A memory.max value: a number of bytes, or 0 for "max" and anything else.
int64_t LimitBytes(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == 0 && n > 0 ? n : 0;
}

}  // namespace

int64_t MemAvail(const Heap& heap) {
  int64_t f = heap.budget - heap.used;
  return f < 0 ? 0 : f;
}

void HeapTake(Heap& heap, int64_t n) {
  if (n > MemAvail(heap)) RunError(203);
  heap.used += n;
}

void HeapGive(Heap& heap, int64_t n) {
  heap.used -= n;
  if (heap.used < 0) heap.used = 0;
}

int64_t DefaultHeapBudget(int64_t machineBytes) {
  if (machineBytes <= 0) return kDefaultHeapBudget;
  return std::min(machineBytes / 2, kMaxHeapBudget);
}

int64_t MachineMemory(const std::string& procCgroup, const std::string& cgroupRoot) {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  int64_t bytes = pages > 0 && pageSize > 0 ? static_cast<int64_t>(pages) * pageSize : 0;
  // Each group from the process's own up to the root may hold a lower
  // limit: the unified hierarchy names the group on a line "0::/PATH" and
  // keeps memory.max, the memory controller of the older one a line
  // "N:memory:/PATH" and memory.limit_in_bytes. Beyond a namespace's root
  // the path names groups that are not there, and only the root counts.
  auto lower = [&](const std::string& dir, std::string group, const char* file) {
    for (;;) {
      const int64_t limit = LimitBytes(FirstLine(dir + group + "/" + file));
      if (limit > 0 && (bytes == 0 || limit < bytes)) bytes = limit;
      if (group.empty() || group == "/") return;
      group.resize(group.rfind('/'));
    }
  };
  std::ifstream f(procCgroup);
  for (std::string line; std::getline(f, line);) {
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = "," + line.substr(a + 1, b - a - 1) + ",";
    const std::string group = line.substr(b + 1);
    if (line.rfind("0::", 0) == 0) lower(cgroupRoot, group, "memory.max");
    else if (controllers.find(",memory,") != std::string::npos) lower(cgroupRoot + "/memory", group, "memory.limit_in_bytes");
  }
  return bytes;
}
