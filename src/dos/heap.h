// The free-memory budget the system enforces in place of a fixed DOS heap.
#pragma once
#include <cstdint>

#include <string>

// The budget of a fresh Heap, and of a run when the machine's memory cannot
// be told.
constexpr int64_t kDefaultHeapBudget = 256LL * 1024 * 1024;
// The largest budget the free-memory indicator can show in full.
constexpr int64_t kMaxHeapBudget = 4294967295LL;
// Charges the Parts count against the budget.
constexpr int64_t kEntryBytes = 38;
constexpr int64_t kCommentBytes = 81;

struct Heap {
  int64_t budget = kDefaultHeapBudget;
  int64_t used = 0;
};

int64_t MemAvail(const Heap& heap);  // free bytes of the budget, never negative
// Takes n bytes of the budget; when the budget cannot supply them the run
// stops with run-time error 203 (heap overflow).
void HeapTake(Heap& heap, int64_t n);
void HeapGive(Heap& heap, int64_t n);

// The budget a run takes when --heap gives none: half the machine's memory,
// within 0 to kMaxHeapBudget; kDefaultHeapBudget when machineBytes is not
// known (0 or less).
int64_t DefaultHeapBudget(int64_t machineBytes);
// The memory this process may use: the physical memory, or the smallest
// limit (memory.max) of its control group and those above it when lower.
// 0 when it cannot be told. The places are a seam for tests.
int64_t MachineMemory(const std::string& procCgroup = "/proc/self/cgroup",
                      const std::string& cgroupRoot = "/sys/fs/cgroup");
