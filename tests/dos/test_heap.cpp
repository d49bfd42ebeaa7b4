// The budget a run starts with: half the memory the machine gives the
// process, within what --heap takes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dos/heap.h"
#include "support/tempdir.h"

TEST(HeapBudget, HalfTheMachinesMemoryWithinTheRangeHeapTakes) {
  const struct {
    int64_t machine, budget;
  } cases[] = {
      {0, kDefaultHeapBudget},             // not known: the fixed budget of old
      {-1, kDefaultHeapBudget},
      {1, 0},
      {512LL << 20, 256LL << 20},
      {3LL << 30, 1536LL << 20},
      {2 * kMaxHeapBudget, kMaxHeapBudget},
      {2 * kMaxHeapBudget + 2, kMaxHeapBudget},
      {64LL << 30, kMaxHeapBudget},
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultHeapBudget(c.machine), c.budget) << c.machine;
}

// A control group's limit below the physical memory is the machine's
// memory; so is one of a group above it. "max", a limit above the memory,
// a file that is not there and a line of another controller are no limit.
TEST(HeapBudget, MachineMemoryIsTheLowestLimitOfTheProcesssGroups) {
  const int64_t physical = static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE);
  ASSERT_GT(physical, 4096);
  const int64_t low = physical / 4, lower = physical / 8;
  struct Case {
    const char* what;
    std::string procCgroup;
    std::vector<std::pair<std::string, std::string>> files;  // path under the root, first line
    int64_t want;
  };
  const std::string two = std::to_string(2 * physical);
  const Case cases[] = {
      {"no groups", "", {}, physical},
      {"unified, no limit", "0::/user.slice/app\n", {{"user.slice/app/memory.max", "max"}}, physical},
      {"unified, own limit", "0::/user.slice/app\n", {{"user.slice/app/memory.max", std::to_string(low)}}, low},
      {"unified, the parent's", "0::/a/b\n",
       {{"a/b/memory.max", std::to_string(low)}, {"a/memory.max", std::to_string(lower)}}, lower},
      {"unified, the namespace's root", "0::/\n", {{"memory.max", std::to_string(low)}}, low},
      {"a limit above the memory", "0::/a\n", {{"a/memory.max", two}}, physical},
      {"a limit that is no number", "0::/a\n", {{"a/memory.max", "12x"}}, physical},
      {"older hierarchy", "4:memory:/box/one\n0::/\n",
       {{"memory/box/one/memory.limit_in_bytes", std::to_string(low)}}, low},
      {"older, among other controllers", "3:cpu,memory:/box\n",
       {{"memory/box/memory.limit_in_bytes", std::to_string(lower)}}, lower},
      {"older, no limit", "4:memory:/box\n", {{"memory/box/memory.limit_in_bytes", "9223372036854771712"}}, physical},
      {"another controller's line", "2:cpuacct:/box\n", {{"memory/box/memory.limit_in_bytes", std::to_string(low)}},
       physical},
  };
  for (const Case& c : cases) {
    TempDir d;
    for (const auto& [path, text] : c.files) {
      std::filesystem::create_directories(std::filesystem::path(d / path).parent_path());
      WriteBytes(d / path, text + "\n");
    }
    WriteBytes(d / "cgroup", c.procCgroup);
    EXPECT_EQ(MachineMemory(d / "cgroup", d.path), c.want) << c.what;
  }
}
