// The labels file of host directories: found by device and inode (so a
// moved directory keeps its label), by path as a fall-back, replaced safely.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/hostlabels.h"
#include "support/datahome.h"
#include "support/dos_util.h"

namespace fs = std::filesystem;

namespace {
std::string Label(const std::string& dir) {
  std::string l;
  return RememberedHostLabel(dir, l) ? l : "<none>";
}
std::string Slurp(const std::string& f) {
  std::ifstream in(f);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(HostLabels, RememberedFoundMovedAndReplaced) {
  DataHome data;
  TempDir t;
  const std::string photos = t / "Photos", music = t / "Music", moved = t / "Moved Photos";
  const std::string odd = t / "new\nline\\dir";
  for (const std::string& d : {photos, music, odd}) fs::create_directories(d);
  EXPECT_EQ(HostLabelsPath(), data.LabelsFile());
  EXPECT_EQ(Label(photos), "<none>");  // no file yet

  ASSERT_TRUE(RememberHostLabel(photos, "PHOTOS"));
  ASSERT_TRUE(RememberHostLabel(music, "MY MUSIC"));
  ASSERT_TRUE(RememberHostLabel(odd, "ODD"));
  EXPECT_EQ(Label(photos), "PHOTOS     ");
  EXPECT_EQ(Label(music), "MY MUSIC   ");
  EXPECT_EQ(Label(odd), "ODD        ");
  EXPECT_EQ(Label(photos + "/../Photos/"), "PHOTOS     ");  // the same path written otherwise
  EXPECT_EQ(Label(t.path), "<none>");

  // Moved: found by its device and inode.
  fs::rename(photos, moved);
  EXPECT_EQ(Label(moved), "PHOTOS     ");
  // A new directory at the old path: found by the path, the fall-back.
  fs::create_directories(photos);
  EXPECT_EQ(Label(photos), "PHOTOS     ");
  // Labelling the moved one again leaves one line for it, with its new path.
  ASSERT_TRUE(RememberHostLabel(moved, "HOLIDAYS"));
  EXPECT_EQ(Label(moved), "HOLIDAYS   ");
  EXPECT_EQ(Label(photos), "<none>");
  EXPECT_EQ(Label(music), "MY MUSIC   ");
  const std::string text = Slurp(data.LabelsFile());
  EXPECT_EQ(text.find("/Photos\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Moved Photos\n"), std::string::npos) << text;
  EXPECT_NE(text.find("new\\nline\\\\dir\n"), std::string::npos) << "a path stays on its line: " << text;
  // No other file is left in the folder (the new file replaced the old).
  size_t files = 0;
  for (auto& e : fs::directory_iterator(data.path + "/kivol")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);

  // A file that is not a directory is never labelled.
  WriteFile(t / "plain.txt", "x");
  EXPECT_FALSE(RememberHostLabel(t / "plain.txt", "NO"));
}

// A line for an inode that another directory had (its birth time differs)
// is not this directory's label.
TEST(HostLabels, AnInodeUsedAgainIsAnotherDirectory) {
  DataHome data;
  TempDir t;
  const std::string dir = t / "Fresh";
  fs::create_directories(dir);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  fs::create_directories(data.path + "/kivol");
  std::ofstream(data.LabelsFile()) << "# written by hand\n"
                                   << st.st_dev << " " << st.st_ino << " 1 OLDLABEL    /gone/elsewhere\n"
                                   << "garbage line\n";
  struct statx sx {};
  const bool births = statx(AT_FDCWD, dir.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME);
  if (!births) GTEST_SKIP() << "this file system keeps no birth times";
  EXPECT_EQ(Label(dir), "<none>");
}
