// Directories nested deeper than a drive reaches (the host's longest path,
// an image's 64 levels) are left out of the volume, and the user is told so
// once for the volume.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "diskread/diskread_test.h"
#include "support/reporter.h"
#include "diskread/volume.h"
#include "run/ui_state.h"

namespace {

struct Said : Reporter {
  std::vector<std::string> messages;
  void Message(std::string_view text) override { messages.emplace_back(text); }
};

// A chain of levels directories LEVELDIR under root, a file at its bottom;
// made by relative steps, as no path may be that long.
void MakeChain(const std::string& root, int levels) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(mkdirat(fd, "LEVELDIR", 0755), 0) << i;
    int next = openat(fd, "LEVELDIR", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(next, 0) << i;
    fd = next;
  }
  close(openat(fd, "BOTTOM.TXT", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  close(fd);
}

}  // namespace

TEST(DeepTrees, DirectoriesBeyondTheDeepestLevelAreLeftOutAndToldOnce) {
  struct Case {
    bool image;
    int levels;
    bool cut;
  } cases[] = {{false, 40, false}, {false, 500, true}, {true, 20, false}, {true, 70, true}};  // 500 x 9 > 4096
  for (const Case& c : cases) {
    if (c.image && !HaveTool("mkfs.fat")) continue;
    TempDir t;
    std::string source = t.str() + "/tree";
    if (c.image) {
      source = t.str() + "/disk.img";
      std::string mmd, path;
      for (int i = 0; i < c.levels; ++i) mmd += " ::" + (path += "/D");
      int rc = 0;
      Shell("mkfs.fat -C '" + source + "' 1440 >/dev/null && MTOOLS_SKIP_CHECK=1 mmd -i '" + source + "'" + mmd, &rc);
      ASSERT_EQ(rc, 0);
    } else {
      std::filesystem::create_directory(source);
      MakeChain(source, c.levels);
    }
    Kivol k;
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'D', {source}, err)) << err;
    Said said;
    k.ui.reporter = &said;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    CatEntryPtr vol = NewEntry(k.heap);
    EXPECT_TRUE(ReadVolume(k, OnScreen(k), vol, "D")) << c.levels;
    size_t nodes = 0;
    for (CatEntryPtr d = vol->FirstChild; d; d = d->Next) ++nodes;
    if (c.cut) {
      EXPECT_LT(nodes, size_t(c.levels) + 1) << c.levels;
      EXPECT_GT(nodes, size_t(c.image ? 60 : 400)) << c.levels;  // down to the limit, no further
    } else {
      EXPECT_EQ(nodes, size_t(c.levels) + 1) << c.levels;
    }
    size_t told = 0;
    for (const std::string& m : said.messages) told += m == kTooDeepMessage;
    EXPECT_EQ(told, c.cut ? 1u : 0u) << c.levels;
    FreeSubtree(k.heap, vol);
    if (!c.image) Shell("rm -rf '" + source + "'");  // too deep for a removal by paths
  }
}
