// Archives listed by libarchive in the helper process: what libarchive does
// there ends the helper, never the read; the helper is started again for the
// next archive; the read can be given up while an archive is listed, the
// path row shows how far it has come, an expansion past its bound marks the
// archive, and the bytes come from this process's medium with its device
// errors answered here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "diskread/archive.h"
#include "diskread/volume.h"
#include "diskread_test.h"
#include "fat_image.h"
#include "support/reporter.h"

namespace {

using Clock = std::chrono::steady_clock;

// A clock that moves a second on every look: every glance and every
// silence check sees time pass, whatever the machine's speed.
std::function<Clock::time_point()> SteppingClock() {
  auto t = std::make_shared<Clock::time_point>();
  return [t] { return *t += std::chrono::seconds(1); };
}

uint32_t Le32At(const std::string& s, size_t at) {
  return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}
void PutBoth32(std::string& s, size_t at, uint32_t v) {  // little-endian, then big-endian
  for (int i = 0; i < 4; ++i) {
    s[at + i] = char(v >> (8 * i));
    s[at + 7 - i] = char(v >> (8 * i));
  }
}
std::string ContinuationEntry(uint32_t block, uint32_t length) {
  std::string ce("CE\x1c\x01", 4);
  ce.resize(28);
  PutBoth32(ce, 4, block);
  PutBoth32(ce, 12, 0);
  PutBoth32(ce, 20, length);
  return ce;
}

// A Rock Ridge CD image whose folder D has a continuation area that holds a
// name part and a continuation back to itself: libarchive's reader appends
// to the name without end until it prints "Out of memory" and ends the
// process it runs in. Empty when genisoimage is missing.
std::string ContinuationLoopImage(const TempDir& t) {
  if (!HaveTool("genisoimage")) return {};
  WriteHostFile(t.path / "rr/A.TXT", "a\n");
  WriteHostFile(t.path / "rr/D/B.TXT", "b\n");
  int rc = 0;
  Shell("genisoimage -quiet -R -o '" + t.str() + "/rr.iso' '" + t.str() + "/rr' 2>&1", &rc);
  if (rc != 0) return {};
  std::string iso = ReadHostFile(t.path / "rr.iso");
  const size_t pvd = 16 * 2048;
  const size_t root = size_t(Le32At(iso, pvd + 156 + 2)) * 2048;
  size_t record = 0, dataBlock = 0;
  for (size_t i = root; iso[i] != 0; i += uint8_t(iso[i])) {
    const size_t nameLen = uint8_t(iso[i + 32]);
    const std::string name = iso.substr(i + 33, nameLen);
    if (name == "D") record = i;
    if (name.rfind("A.TXT", 0) == 0) dataBlock = Le32At(iso, i + 2);
  }
  if (!record || !dataBlock) return {};
  // The system use area of D's record: a continuation into A.TXT's block.
  const size_t nameLen = uint8_t(iso[record + 32]);
  const size_t sua = record + 33 + nameLen + (nameLen % 2 == 0 ? 1 : 0);
  const size_t room = record + uint8_t(iso[record]) - sua;
  std::string name("NM\xcd\x01\x01", 5);
  name += std::string(200, 'x');
  const std::string area = name + ContinuationEntry(uint32_t(dataBlock), uint32_t(name.size() + 28));
  const std::string entry = ContinuationEntry(uint32_t(dataBlock), uint32_t(area.size()));
  if (room < entry.size()) return {};
  iso.replace(sua, room, entry + std::string(room - entry.size(), '\0'));
  iso.replace(dataBlock * 2048, area.size(), area);
  return iso;
}

// A volume read from a host folder with Archive-read on.
struct HostRead {
  Kivol k;
  CatEntryPtr vol;
  bool read = false;
  HostRead() { k.set.def.ArchiveRead = true; }
  void Read(const TempDir& t, Reporter& rep) {
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'D', {t.str()}, err)) << err;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    vol = NewEntry(k.heap);
    read = ReadVolume(k, rep, vol, "D");
  }
  ~HostRead() {
    if (vol) FreeSubtree(k.heap, vol);
  }
  CatEntryPtr Entry(const std::string& name) {
    for (CatEntryPtr d = vol->FirstChild; d; d = d->Next)
      if (CommentText(*d).empty())
        for (CatEntryPtr e = d->FirstChild; e; e = e->Next)
          if (e->Name.sv() == name) return e;
    ADD_FAILURE() << "no entry " << name;
    return vol;
  }
  bool Marked(const std::string& name) { return CommentText(*Entry(name)) == kCorruptedArchive; }
  std::vector<std::string> Members(const std::string& archive) {
    for (CatEntryPtr d = vol->FirstChild; d; d = d->Next)
      if (CommentText(*d) == "\\" + archive) return ChildNames(d);
    return {};
  }
};

// A tar gzipped: a.txt, 64 MiB of zeros, z.txt.
bool MakeZeroTarball(const TempDir& t) {
  int rc = 0;
  Shell("cd '" + t.str() + "' && mkdir -p z && cd z && printf a >a.txt && printf z >z.txt && truncate -s 64M big && "
        "tar -cf - a.txt big z.txt | gzip -1 >'" + t.str() + "/BIG.TGZ' && cd .. && rm -rf z",
        &rc);
  return rc == 0;
}

}  // namespace

TEST(ArchiveHelper, WhateverLibarchiveDoesEndsTheHelperNotTheRead) {
  TempDir t;
  const std::string loop = ContinuationLoopImage(t);
  if (loop.empty()) GTEST_SKIP() << "genisoimage is not installed (scripts/deps.sh test)";
  std::filesystem::remove_all(t.path / "rr");
  std::filesystem::remove(t.path / "rr.iso");
  WriteHostFile(t.path / "A.TAR", TarOf("first.txt", "1"));
  WriteHostFile(t.path / "LOOP.ISO", loop);
  WriteHostFile(t.path / "Z.TAR", TarOf("last.txt", "2"));
  HostRead r;
  r.Read(t, Quiet());
  ASSERT_TRUE(r.read);
  EXPECT_FALSE(r.Marked("A.TAR"));
  EXPECT_TRUE(r.Marked("LOOP.ISO"));
  EXPECT_FALSE(r.Marked("Z.TAR"));
  EXPECT_EQ(r.Members("A.TAR"), std::vector<std::string>{"FIRST.TXT"});
  EXPECT_EQ(r.Members("Z.TAR"), std::vector<std::string>{"LAST.TXT"});
  // One helper until it died in the image, then one for the last archive.
  EXPECT_EQ(r.k.rd.archiveHelper.starts, 2);
}

TEST(ArchiveHelper, OneHelperServesEveryArchiveOfARun) {
  TempDir t;
  for (const char* name : {"A.TAR", "B.TAR", "C.TAR"}) WriteHostFile(t.path / name, TarOf("m.txt", name));
  HostRead r;
  r.Read(t, Quiet());
  ASSERT_TRUE(r.read);
  for (const char* name : {"A.TAR", "B.TAR", "C.TAR"}) EXPECT_EQ(r.Members(name), std::vector<std::string>{"M.TXT"});
  CatEntryPtr again = NewEntry(r.k.heap);
  EXPECT_TRUE(ReadVolume(r.k, Quiet(), again, "D"));
  FreeSubtree(r.k.heap, again);
  EXPECT_EQ(r.k.rd.archiveHelper.starts, 1);
}

TEST(ArchiveHelper, ASilentHelperIsEndedAndTheNextArchiveGetsAnother) {
  TempDir t;
  WriteHostFile(t.path / "A.TAR", TarOf("first.txt", "1"));
  // A helper that takes the request and never answers.
  const auto mute = t.path / "mute.sh";
  WriteHostFile(mute, "#!/bin/sh\nexec sleep 600\n");
  chmod(mute.c_str(), 0755);
  HostRead r;
  ArchiveHelper& h = r.k.rd.archiveHelper;
  h.config.program = mute.string();
  h.config.now = SteppingClock();
  h.config.glance = std::chrono::milliseconds(1);
  r.Read(t, Quiet());
  ASSERT_TRUE(r.read);
  EXPECT_EQ(h.starts, 1);
  EXPECT_EQ(h.pid, -1);  // ended
  EXPECT_TRUE(r.Marked("A.TAR"));
  // The real helper for the next read.
  h.config = ArchiveHelperConfig{};
  CatEntryPtr again = NewEntry(r.k.heap);
  ASSERT_TRUE(ReadVolume(r.k, Quiet(), again, "D"));
  bool listed = false;
  for (CatEntryPtr d = again->FirstChild; d; d = d->Next) listed |= CommentText(*d) == "\\A.TAR" && d->FirstChild;
  EXPECT_TRUE(listed);
  FreeSubtree(r.k.heap, again);
  EXPECT_EQ(h.starts, 2);
}

namespace {

// Gives the read up at the first sight of an archive's progress on the
// path row; keeps every row it was shown.
struct StopOnProgress : RecordingReporter {
  bool sawProgress = false;
  void Directory(std::string_view p) override {
    RecordingReporter::Directory(p);
    if (p.find("BIG.TGZ ") != std::string_view::npos && p.back() == '%') sawProgress = true;
  }
  Stop StopAsked() override {
    ++stopAsked;
    return sawProgress ? Stop::GiveUp : Stop::NotAsked;
  }
};

}  // namespace

TEST(ArchiveHelper, EscGivesUpAnArchiveWhileItIsReadAndThePathRowShowsHowFar) {
  TempDir t;
  ASSERT_TRUE(MakeZeroTarball(t));
  HostRead r;
  r.k.rd.now = SteppingClock();
  StopOnProgress rep;
  r.Read(t, rep);
  EXPECT_FALSE(r.read);
  EXPECT_TRUE(r.k.rd.ReadStopped);
  EXPECT_EQ(r.k.rd.archiveHelper.pid, -1);  // the helper was ended with the archive
  std::vector<int> shown;
  for (const std::string& d : rep.directories)
    if (d.rfind("\\BIG.TGZ ", 0) == 0) shown.push_back(std::stoi(d.substr(9)));
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.front(), 100);
}

TEST(ArchiveHelper, AnExpansionPastItsBoundMarksTheArchiveAndLeavesTheRestOut) {
  TempDir t;
  ASSERT_TRUE(MakeZeroTarball(t));
  HostRead r;
  r.k.rd.expansionBound = [](int64_t) { return int64_t(8) << 20; };
  r.Read(t, Quiet());
  ASSERT_TRUE(r.read);
  EXPECT_TRUE(r.Marked("BIG.TGZ"));
  EXPECT_EQ(r.Members("BIG.TGZ"), (std::vector<std::string>{"A.TXT", "BIG"}));
}

TEST(ArchiveHelper, TheBytesComeFromThisProcessWithItsDeviceErrorDialogue) {
  if (!HaveFatTools()) GTEST_SKIP() << "mtools and dosfstools are not installed (scripts/deps.sh test)";
  TempDir t;
  int rc = 0;
  // Random data between two small members, so that the archive lies in
  // clusters past the image's cut.
  Shell("cd '" + t.str() + "' && mkdir z && cd z && printf a >a.txt && head -c 300000 /dev/urandom >r.bin && "
        "printf z >z.txt && tar -cf - a.txt r.bin z.txt | gzip -1 >../T.TGZ",
        &rc);
  ASSERT_EQ(rc, 0);
  const std::string img = t.str() + "/A.IMG";
  MakeImage(img, "");
  Mtools(img, "mcopy '" + t.str() + "/T.TGZ' ::T.TGZ");
  std::filesystem::resize_file(img, 200 * 1024);
  Kivol k;
  k.set.def.ArchiveRead = true;
  int dialogues = 0;
  k.err.criticalHandler = [&](Kivol&, const DeviceError&) {
    ++dialogues;
    return DevAnswer::Fail;
  };
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err)) << err;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr vol = NewEntry(k.heap);
  ReadVolume(k, Quiet(), vol, "A");
  EXPECT_GE(dialogues, 1);
  CatEntryPtr archive;
  for (CatEntryPtr d = vol->FirstChild; d; d = d->Next)
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next)
      if (e->Name.sv() == "T.TGZ") archive = e;
  ASSERT_TRUE(archive);
  EXPECT_EQ(CommentText(*archive), kCorruptedArchive);
  EXPECT_GE(k.rd.archiveHelper.starts, 1);
  FreeSubtree(k.heap, vol);
}

namespace {

// Answers N to the stop question each time, a minute after it was asked;
// counts the questions asked while the archive is listed.
struct SlowNo : RecordingReporter {
  std::shared_ptr<Clock::time_point> t;
  int duringArchive = 0;
  explicit SlowNo(std::shared_ptr<Clock::time_point> c) : t(std::move(c)) {}
  Stop StopAsked() override {
    ++stopAsked;
    if (!directories.empty() && directories.back() == "\\A.TAR") ++duringArchive;
    *t += std::chrono::minutes(1);
    return Stop::GoOn;
  }
};

}  // namespace

TEST(ArchiveHelper, TheTimeTheStopQuestionWaitsIsNotTheHelpersSilence) {
  TempDir t;
  WriteHostFile(t.path / "A.TAR", TarOf("first.txt", "1"));
  const auto mute = t.path / "mute.sh";
  WriteHostFile(mute, "#!/bin/sh\nexec sleep 600\n");
  chmod(mute.c_str(), 0755);
  HostRead r;
  auto now = std::make_shared<Clock::time_point>(std::chrono::hours(1));
  auto clock = [now] { return *now += std::chrono::milliseconds(1); };
  r.k.rd.now = clock;
  ArchiveHelper& h = r.k.rd.archiveHelper;
  h.config.program = mute.string();
  h.config.now = clock;
  h.config.glance = std::chrono::milliseconds(1);
  h.config.silence = std::chrono::milliseconds(100);
  SlowNo rep(now);
  r.Read(t, rep);
  ASSERT_TRUE(r.read);
  // A helper that says nothing is ended after its own silence, not after
  // the first minute the user took to answer.
  EXPECT_GE(rep.duringArchive, 2);
  EXPECT_TRUE(r.Marked("A.TAR"));
}
