// The dialogue's answers acting on drive operations with injected faults:
// a missing image, a read-only image, an image cut short in a directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "errors/capture.h"
#include "errors/handlers.h"
#include "dos/runerror.h"
#include "dos/dos.h"
#include "media/fat_image.h"

namespace {

// Gives the command's exit status, or -1 when it was ended by a signal or could not be started, so
// comparing with 0 covers each way of failing.
int Sh(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
bool HaveFatTools() { return Sh("command -v mkfs.fat >/dev/null && command -v mmd >/dev/null") == 0; }
// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Joins an image file in a temporary folder to a drive letter and lets real drive operations fail
// on it. The tests change the file, queue the answers with Type and then call the operation, which
// opens the dialogue itself.
struct DriveFaults : ::testing::Test {
  std::string dir, img;
  CapturingConsole cap;
  Kivol k;
  int boxes = 0;
  std::function<void()> beforeAnswer;  // what the user does while the box is up

  void SetUp() override {
    // A skip returns from here at once, with dir still empty; TearDown runs all the same and
    // relies on that to leave the disk alone.
    if (!HaveFatTools()) GTEST_SKIP() << "dosfstools and mtools are not installed";
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char t[] = "/tmp/kivol-errors-XXXXXX";
    dir = mkdtemp(t);
    img = dir + "/disk.img";
    k.term.con = &cap;
    InitErrorHandling(k);
    // Set after InitErrorHandling so that this wrapper is the handler in force. It counts first,
    // then lets beforeAnswer alter the image, and only then reads the key, so a Retry meets the
    // altered image.
    k.err.criticalHandler = [this](Kivol& kk, const DeviceError& e) {
      ++boxes;
      if (beforeAnswer) beforeAnswer();
      return CriticalErrorHandler(kk, e);
    };
  }
  void TearDown() override {
    if (!dir.empty()) Sh("chmod -R u+rwx '" + dir + "'; rm -rf '" + dir + "'");
  }
  void Type(const std::string& keys) {
    for (unsigned char c : keys) cap.script.push_back(c);
  }
  // The image need not exist yet: mapping succeeds without it, and the fault appears at the first
  // operation on the drive.
  void Map(char letter) {
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, letter, {img}, err)) << err;
  }
  std::string Row(int r) { return ShownBoxRow(cap.shown, r); }
};

}  // namespace

TEST_F(DriveFaults, EmptyDriveFailsOrIsRetriedOnceTheImageIsThere) {
  Map('A');
  Type("f");
  EXPECT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::NotReady);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(Row(16), "Disk drive not ready");
  EXPECT_EQ(Row(17).rfind("Hardware Error drive A:", 0), 0u) << Row(17);
  EXPECT_EQ(Row(19), "Suggested Action: Retry");
  EXPECT_TRUE(k.term.scr.cursorVisible);  // Fail shows the cursor

  boxes = 0;
  // Creates the missing image while the box is up, as if a disk were put in before Retry is
  // pressed.
  beforeAnswer = [&] { Sh("mkfs.fat -n LATE -C '" + img + "' 360 >/dev/null"); };
  // The x is no answer and is swallowed by the same box, hence still one box for two keys.
  Type("xr");
  EXPECT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
  EXPECT_EQ(boxes, 1);
  std::string label;
  ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
  // Labels come back padded with blanks to 11 characters, and LabelRename is given them in the
  // same form.
  EXPECT_EQ(label, "LATE       ");
  EXPECT_TRUE(cap.script.empty());
}

TEST_F(DriveFaults, LabelOnAReadOnlyImage) {
  ASSERT_EQ(Sh("mkfs.fat -n ORIGINAL -C '" + img + "' 720 >/dev/null"), 0);
  chmod(img.c_str(), 0444);
  // Kept to prove byte for byte that an ignored write left the image alone.
  const std::string before = ReadAll(img);
  Map('B');
  ASSERT_EQ(ChangeDir(k.dos, "B:\\"), DosErr::Ok);
  EXPECT_EQ(boxes, 0);

  Type("f");
  EXPECT_EQ(LabelRename(k.dos, "CHANGED    "), DosErr::WriteProtected);
  EXPECT_EQ(Row(16), "Disk write protected");
  EXPECT_EQ(Row(17), "Media Error drive B: disk directory area");
  // Ignore reports success; nothing was written.
  Type("i");
  EXPECT_EQ(LabelRename(k.dos, "CHANGED    "), DosErr::Ok);
  EXPECT_EQ(ReadAll(img), before);
  // Retry repeats the write, refused again until the image is writable.
  boxes = 0;
  Type("rr");
  beforeAnswer = [&] {
    // The first Retry still meets a read-only file and brings up box 2; the file becomes writable
    // during that box, so the second Retry succeeds.
    if (boxes == 2) chmod(img.c_str(), 0644);
  };
  EXPECT_EQ(LabelRename(k.dos, "CHANGED    "), DosErr::Ok);
  EXPECT_EQ(boxes, 2);
  std::string label;
  ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
  EXPECT_EQ(label, "CHANGED    ");

  // Abort ends the run with its report.
  chmod(img.c_str(), 0444);
  beforeAnswer = nullptr;
  Type("a");
  int code = 0;
  try {
    LabelRename(k.dos, "AGAIN      ");
  } catch (...) {
    code = RunErrorNumber(std::current_exception());
  }
  ASSERT_EQ(code, 150);
  // A second key, for the report: the "a" was used up by the dialogue. Row 16 then holds the
  // run-time error's own wording, "Disk is write protected", not the dialogue's "Disk write
  // protected".
  Type(" ");
  EXPECT_EQ(ErrorExitHandler(k, code, true), 150);
  EXPECT_EQ(Row(16), "Disk is write protected");
  EXPECT_EQ(Row(21), "Run time error 150");
}

TEST_F(DriveFaults, ImageCutShortInsideADirectory) {
  ASSERT_EQ(Sh("mkfs.fat -n SHORT -C '" + img + "' 1440 >/dev/null && mmd -i '" + img + "' ::/SUB"), 0);
  // Stays 0 if SUB is not found; the check before truncate then stops the test instead of cutting
  // the file to nothing.
  uint64_t at = 0;
  {
    // The braces end the life of the volume before the file is shortened.
    FatVolume v;
    FatFault f;
    ASSERT_TRUE(OpenFatVolume(img, v, f));
    std::vector<FatDirEntry> root;
    ASSERT_TRUE(FatReadDir(v, 0, root, f));
    for (const auto& e : root)
      if (e.name == "SUB") at = ClusterOffset(v, e.cluster) + 40;
  }
  ASSERT_GT(at, 0u);
  // Directory entries take 32 bytes, so the file now ends 8 bytes into the second entry of SUB.
  // The root directory lies before the cut, which is why both ChangeDir calls still succeed.
  ASSERT_EQ(truncate(img.c_str(), static_cast<off_t>(at)), 0);
  Map('A');
  ASSERT_EQ(ChangeDir(k.dos, "A:\\"), DosErr::Ok);
  ASSERT_EQ(ChangeDir(k.dos, "SUB"), DosErr::Ok);
  SearchRec r;

  Type("rf");  // Retry reads again and the image is still short
  EXPECT_EQ(FindFirst(k.dos, "*.*", 0x12, r), DosErr::SectorNotFound);
  EXPECT_EQ(boxes, 2);
  EXPECT_EQ(Row(16), "Disk sector not found");
  EXPECT_EQ(Row(17), "Media Error drive A: disk directory area");
  EXPECT_EQ(Row(19), "Suggested Action: Abort");

  Type("i");  // Ignore: the search reports success, with nothing more found
  // Ignore does not hand back SectorNotFound; the caller sees an ordinary end of the search.
  EXPECT_EQ(FindFirst(k.dos, "*.*", 0x12, r), DosErr::NoMoreFiles);

  Type("a");
  try {
    FindFirst(k.dos, "*.*", 0x12, r);
    FAIL() << "the run went on";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code, 158);
    EXPECT_EQ(RunErrorMessage(e.code), "Sector not found");
  }
}
