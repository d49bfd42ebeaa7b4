#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <climits>
#include <ctime>

#include "support/datahome.h"
#include "dos/runerror.h"
#include "dos/dos.h"
#include "media/host_listing.h"
#include "support/dos_util.h"

namespace {

// Sets a file's modification time to a local date and time.
void SetLocalMtime(const std::string& path, int y, int mo, int d, int h, int mi, int s) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = mktime(&tm);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

struct HostDrive : ::testing::Test {
  TempDir t;
  Kivol k;
  std::string err;
  void SetUp() override {
    ASSERT_TRUE(MapDrive(k.dos, 'D', {t.path}, err)) << err;
  }
  void Enter(const std::string& p) { ASSERT_EQ(ChangeDir(k.dos, p), DosErr::Ok) << p; }
};

}  // namespace

TEST_F(HostDrive, ListsShortNamesAttributesSizesAndDates) {
  WriteFile(t / "readme.txt", "hello");
  WriteFile(t / "Family Photos", "12345678");
  WriteFile(t / "notes.markdown", "");
  WriteFile(t / ".profile", "abc");
  WriteFile(t / "locked.dat", "x");
  chmod((t / "locked.dat").c_str(), 0444);
  mkdir((t / "Sub Dir").c_str(), 0755);
  mkfifo((t / "pipe").c_str(), 0644);
  symlink("readme.txt", (t / "alias.txt").c_str());
  SetLocalMtime(t / "readme.txt", 2001, 2, 3, 4, 5, 6);
  SetLocalMtime(t / "notes.markdown", 1970, 1, 2, 0, 0, 0);
  SetLocalMtime(t / ".profile", 2150, 6, 1, 12, 0, 0);

  Enter("D:\\");
  EXPECT_EQ(CurrentDrive(k.dos), 3);
  auto m = ListCurrent(k);
  struct Want { const char* name; uint8_t attr; uint64_t size; };
  const Want want[] = {
      {"README.TXT", 0x20, 5}, {"FAMILY~1", 0x20, 8}, {"NOTES~1.MAR", 0x20, 0},
      {"PROFILE", 0x22, 3},    {"LOCKED.DAT", 0x21, 1}, {"SUBDIR~1", 0x10, 0},
      {"PIPE", 0x04, 0},       {"ALIAS.TXT", 0x20, 5},
  };
  EXPECT_EQ(m.size(), std::size(want));
  for (const Want& w : want) {
    ASSERT_TRUE(m.count(w.name)) << w.name;
    EXPECT_EQ(m[w.name].attr, w.attr) << w.name;
    if (!(w.attr & 0x10)) {
      EXPECT_EQ(m[w.name].size, w.size) << w.name;
    }
  }
  EXPECT_EQ(m["README.TXT"].date, DosDateOf(2001, 2, 3));
  EXPECT_EQ(m["README.TXT"].time, (4 << 11) | (5 << 5) | 3);
  EXPECT_EQ(m["NOTES~1.MAR"].date, DosDateOf(1980, 1, 1));   // kept within the DOS range
  EXPECT_EQ(m["PROFILE"].date, DosDateOf(2107, 12, 31));

  // The walk's mask (hidden and directories) leaves out the FIFO.
  auto walk = ListCurrent(k, 0x12);
  EXPECT_FALSE(walk.count("PIPE"));
  EXPECT_TRUE(walk.count("PROFILE"));
  EXPECT_TRUE(walk.count("SUBDIR~1"));
  // Without the hidden bit in the mask, hidden files stay out.
  EXPECT_FALSE(ListCurrent(k, 0x10).count("PROFILE"));
}

TEST_F(HostDrive, SearchesSeeFilesAsTheyAreNow) {
  WriteFile(t / "grows.txt", "1");
  Enter("D:\\");
  EXPECT_EQ(ListCurrent(k)["GROWS.TXT"].size, 1u);
  WriteFile(t / "grows.txt", "12345");  // the directory itself is unchanged
  chmod((t / "grows.txt").c_str(), 0444);
  Enter("D:\\");
  auto m = ListCurrent(k);
  EXPECT_EQ(m["GROWS.TXT"].size, 5u);
  EXPECT_EQ(m["GROWS.TXT"].attr, 0x21);
}

// Outside a volume read, a name is looked up in the directory as it is
// now: a folder made after the directory was listed is found, by its host
// name and by its short name, and a folder removed meanwhile is not.
TEST_F(HostDrive, AFolderMadeAfterTheListingIsFoundByAChangeOfDirectory) {
  mkdir((t / "old").c_str(), 0755);
  Enter("D:\\");
  ASSERT_TRUE(ListCurrent(k).count("OLD"));  // the root is listed
  mkdir((t / "Brand new folder").c_str(), 0755);
  WriteFile(t / "Brand new folder/in.txt", "x");
  rmdir((t / "old").c_str());
  Enter("Brand new folder");
  EXPECT_TRUE(ListCurrent(k).count("IN.TXT"));
  Enter("..");
  mkdir((t / "later").c_str(), 0755);
  Enter("LATER");
  EXPECT_EQ(ChangeDir(k.dos, "D:\\OLD"), DosErr::PathNotFound);
}

TEST_F(HostDrive, SizesBeyondFourGiB) {
  int fd = open((t / "big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (5LL << 30) + 7), 0);
  close(fd);
  Enter("D:\\");
  EXPECT_EQ(ListCurrent(k)["BIG.BIN"].size, (5ULL << 30) + 7);
}

TEST_F(HostDrive, ListingIsInByteOrderOfHostNames) {
  // Names equal over their first eight bytes and beyond, names that are
  // the start of others, and bytes above 0x7F, which sort after ASCII.
  const std::vector<std::string> names = {
      "Document number 10.text", "Document number 1.text", "Document number 2.text", "Document",
      "Documen", "Document.", "Documentz", "Docu", "D", "d", "Z", "caf\xc3\xa9", "cafe", "\xc3\xa9t\xc3\xa9",
      "abcdefgh", "abcdefghi", "abcdefg", "abcdefgh\xc3\xa9"};
  for (const std::string& n : names) WriteFile(t / n, "x");
  HostListing li;
  ASSERT_EQ(ListHostDir(t.path, li), 0);
  std::vector<std::string> got, want = names;
  for (const HostEntry& e : li.entries) got.push_back(e.realName);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(HostDrive, DosAttribExtendedAttributeGivesTheBits) {
  // In listing order: files without the attribute before and after ones
  // with it, and a value longer than any short one.
  const std::string samba("0x24\0\3\0\3\0\0\0", 12);  // Samba's binary form begins with the hex text
  const std::string longValue = "0x1" + std::string(600, ' ');
  struct Case {
    const char* host;
    const char* name;
    std::string value;  // empty: none set
    int attr;
  } cases[] = {
      {"a.txt", "A.TXT", "", 0x20},       {"plain.txt", "PLAIN.TXT", "0x3", 0x03},
      {"q.txt", "Q.TXT", "", 0x20},       {"sys.com", "SYS.COM", samba, 0x24},
      {"w.txt", "W.TXT", longValue, 0x01},
  };
  for (const Case& c : cases) WriteFile(t / c.host, "x");
  for (const Case& c : cases) {
    if (c.value.empty()) continue;
    if (setxattr((t / c.host).c_str(), "user.DOSATTRIB", c.value.data(), c.value.size(), 0) != 0)
      GTEST_SKIP() << "this file system keeps no user extended attributes";
  }
  Enter("D:\\");
  auto m = ListCurrent(k);
  for (const Case& c : cases) EXPECT_EQ(m[c.name].attr, c.attr) << c.host;
}

TEST_F(HostDrive, ShortNamesStayWhenTheDirectoryGrows) {
  WriteFile(t / "Family Photos", "a");
  WriteFile(t / "Family Album", "b");
  Enter("D:\\");
  auto before = ListCurrent(k);
  auto again = ListCurrent(k);
  ASSERT_EQ(before.size(), 2u);
  for (auto& [n, r] : before) EXPECT_TRUE(again.count(n)) << n;

  // New files that share the basis take the next free tails.
  WriteFile(t / "Family Archive", "c");
  WriteFile(t / "FAMILY~9", "d");
  auto after = ListCurrent(k);
  ASSERT_EQ(after.size(), 4u);
  for (auto& [n, r] : before) {
    ASSERT_TRUE(after.count(n)) << n;
    EXPECT_EQ(after[n].size, r.size) << n;  // the same file behind the same name
  }
  EXPECT_TRUE(after.count("FAMILY~3"));
  EXPECT_TRUE(after.count("FAMILY~9"));
}

TEST_F(HostDrive, PathsMatchExactlyThenInAnyCaseThenByShortName) {
  mkdir((t / "Projects").c_str(), 0755);
  mkdir((t / "Projects/Long Directory Name").c_str(), 0755);
  mkdir((t / "Projects/long directory name2").c_str(), 0755);
  WriteFile(t / "Projects/Long Directory Name/x.txt", "1");

  Enter("D:\\projects");
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\PROJECTS");
  auto m = ListCurrent(k);
  ASSERT_TRUE(m.count("LONGDI~1"));
  ASSERT_TRUE(m.count("LONGDI~2"));
  Enter("LONGDI~1");
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\PROJECTS\\LONGDI~1");
  EXPECT_TRUE(ListCurrent(k).count("X.TXT"));
  EXPECT_TRUE(ListCurrent(k).count(".."));
  Enter("..");
  Enter("Long Directory Name");  // the host name, exactly
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\PROJECTS\\LONGDI~1");
  Enter("/Projects/./Long Directory Name/../long directory name2");
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\PROJECTS\\LONGDI~2");
  // Every name a search gives leads into that entry and no other.
  mkdir((t / "Projects/.cfg").c_str(), 0755);
  mkdir((t / "Projects/cfg").c_str(), 0755);
  WriteFile(t / "Projects/.cfg/hidden.txt", "1");
  Enter("D:\\PROJECTS");
  auto names = ListCurrent(k);
  ASSERT_EQ(names.count("CFG"), 1u);
  ASSERT_EQ(names.count("CFG~1"), 1u);
  EXPECT_EQ(names["CFG~1"].attr, 0x12);
  Enter("CFG~1");
  EXPECT_TRUE(ListCurrent(k).count("HIDDEN.TXT"));
  Enter("..");
  Enter("CFG");
  EXPECT_FALSE(ListCurrent(k).count("HIDDEN.TXT"));
  Enter("\\Projects\\long directory name2");

  // Failures leave the current drive and directory as they were.
  struct Bad { const char* path; int rc; } bad[] = {
      {"NOSUCH", DosErr::PathNotFound}, {"\\..", DosErr::PathNotFound},
      {"\\PROJECTS\\LONGDI~1\\X.TXT", DosErr::PathNotFound}, {"Q:\\", DosErr::InvalidDrive}};
  for (const Bad& b : bad) {
    EXPECT_EQ(ChangeDir(k.dos, b.path), b.rc) << b.path;
    EXPECT_EQ(GetCurrentDir(k.dos), "D:\\PROJECTS\\LONGDI~2") << b.path;
  }
  // A drive letter alone selects the drive and keeps its directory.
  Enter("C:");
  EXPECT_EQ(CurrentDrive(k.dos), 2);
  Enter("D:");
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\PROJECTS\\LONGDI~2");
}

TEST_F(HostDrive, LinksToDirectoriesAndLoopsAreNeverEntered) {
  mkdir((t / "real").c_str(), 0755);
  WriteFile(t / "real/inside.txt", "1");
  symlink("real", (t / "dirlink").c_str());
  symlink(".", (t / "self").c_str());
  symlink("loopb", (t / "loopa").c_str());
  symlink("loopa", (t / "loopb").c_str());
  symlink("missing", (t / "dangling").c_str());
  Enter("D:\\");
  auto m = ListCurrent(k);
  EXPECT_EQ(m["DIRLINK"].attr, 0x10);
  EXPECT_EQ(m["SELF"].attr, 0x10);
  EXPECT_EQ(m["LOOPA"].attr, 0x04);
  EXPECT_EQ(m["DANGLING"].attr, 0x04);
  for (const char* link : {"DIRLINK", "SELF"}) {
    Enter(link);
    auto inner = ListCurrent(k);
    EXPECT_EQ(inner.size(), 2u) << link;  // "." and ".." only
    EXPECT_TRUE(inner.count("..")) << link;
    Enter("..");
  }
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\");
}

TEST(HostDriveMounts, AnotherFileSystemReadsAsEmptyFromTheWalk) {
  struct stat root, proc;
  if (stat("/", &root) != 0 || stat("/proc", &proc) != 0 || root.st_dev == proc.st_dev)
    GTEST_SKIP() << "/proc is not a separate file system here";
  Kivol k;
  ASSERT_EQ(ChangeDir(k.dos, "C:\\"), DosErr::Ok);
  ASSERT_EQ(ListCurrent(k)["PROC"].attr & 0x10, 0x10);
  ASSERT_EQ(ChangeDir(k.dos, "PROC"), DosErr::Ok);
  EXPECT_EQ(ListCurrent(k).size(), 2u);
  // Named as a path, the mounted file system is read.
  ASSERT_EQ(ChangeDir(k.dos, "C:\\PROC"), DosErr::Ok);
  EXPECT_GT(ListCurrent(k).size(), 2u);
}

// Checks run as a user that permissions apply to: as root, in a child that
// gives up its rights first.
TEST_F(HostDrive, UnreadableDirectoryReportsAnError) {
  mkdir((t / "closed").c_str(), 0755);
  WriteFile(t / "closed/secret.txt", "x");
  mkdir((t / "noread").c_str(), 0755);
  WriteFile(t / "noread/inside.txt", "x");
  mkdir((t / "noexec").c_str(), 0755);
  chmod((t / "closed").c_str(), 0);
  chmod((t / "noread").c_str(), 0311);
  chmod((t / "noexec").c_str(), 0644);
  chmod(t.path.c_str(), 0755);
  auto checks = [&](Kivol& kk) {
    int bad = 0;
    if (ChangeDir(kk.dos, "D:\\") != DosErr::Ok) bad |= 1;
    if (ChangeDir(kk.dos, "NOEXEC") != DosErr::AccessDenied) bad |= 2;
    if (ChangeDir(kk.dos, "CLOSED") != DosErr::AccessDenied) bad |= 4;
    if (GetCurrentDir(kk.dos) != "D:\\") bad |= 8;
    if (ChangeDir(kk.dos, "NOREAD") != DosErr::Ok) bad |= 16;
    SearchRec r;
    if (FindFirst(kk.dos, "*.*", 0x12, r) != DosErr::AccessDenied) bad |= 32;
    if (ChangeDir(kk.dos, "..") != DosErr::Ok || GetCurrentDir(kk.dos) != "D:\\") bad |= 64;
    return bad;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(checks(k), 0);
    return;
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    Kivol kk;
    std::string e;
    if (!MapDrive(kk.dos, 'D', {t.path}, e)) _exit(101);
    _exit(checks(kk));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot give up root rights here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks, bit mask";
}

TEST(HostDriveDefaults, CIsTheHostRootInTheHostCurrentDirectory) {
  TempDir t;
  mkdir((t / "Work Area").c_str(), 0755);
  char old[PATH_MAX];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir((t / "Work Area").c_str()), 0);
  Kivol k;
  std::string cwd = GetCurrentDir(k.dos);
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(CurrentDrive(k.dos), 2);
  EXPECT_EQ(cwd.substr(0, 8), "C:\\TMP\\K");
  EXPECT_EQ(cwd.substr(cwd.size() - 9), "\\WORKAR~1");
  // The saved form leads back to the same place.
  ASSERT_EQ(ChangeDir(k.dos, "C:\\"), DosErr::Ok);
  ASSERT_EQ(ChangeDir(k.dos, cwd), DosErr::Ok);
  EXPECT_EQ(GetCurrentDir(k.dos), cwd);
  std::string host;
  ASSERT_TRUE(UserFileHostPath(k.dos, "NEW.CAT", true, host));
  EXPECT_EQ(host, t / "Work Area/NEW.CAT");
}

// Starting in the host's current directory looks at none of the folders on
// the way to it: their DOS names are looked up when first asked for.
TEST(HostDriveDefaults, StartingInTheHostCurrentDirectoryListsNoFolder) {
  TempDir t;
  mkdir((t / "Work Area").c_str(), 0755);
  WriteFile(t / "Work Area/README.TXT", "x");
  char old[PATH_MAX];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir((t / "Work Area").c_str()), 0);
  Kivol k;
  std::string host;
  const bool found = UserFileHostPath(k.dos, "README.TXT", false, host);
  const HostLookupCost atStart = k.dos.hostLookups;
  const std::string cwd = GetCurrentDir(k.dos);
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(host, t / "Work Area/README.TXT");
  EXPECT_EQ(atStart.nameScans, 0u);
  EXPECT_EQ(atStart.listings, 0u);
  EXPECT_EQ(cwd.substr(cwd.size() - 9), "\\WORKAR~1");
  EXPECT_GT(k.dos.hostLookups.listings, 0u);  // the long name's short name
}

TEST_F(HostDrive, UserFilesResolveThroughTheDriveTable) {
  mkdir((t / "cat").c_str(), 0755);
  WriteFile(t / "cat/home.cat", "x");
  mkdir((t / "Old Files").c_str(), 0755);
  std::string host;
  struct Case { const char* name; bool create; const char* want; } cases[] = {
      {"D:\\CAT\\HOME.CAT", false, "cat/home.cat"},
      {"d:/cat/Home.Cat", false, "cat/home.cat"},
      {"D:\\OLDFIL~1\\NEW.CAT", true, "Old Files/NEW.CAT"},
      {"D:\\CAT\\..\\..\\..\\CAT\\HOME.CAT", false, nullptr},  // never above the drive's root
      {"D:\\CAT\\MISSING.CAT", false, nullptr},
      {"D:\\NODIR\\NEW.CAT", true, nullptr},
      {"D:\\CAT\\HOME.CAT\\X", true, nullptr},
      {"Q:\\X.CAT", true, nullptr},
  };
  for (const Case& c : cases) {
    bool ok = UserFileHostPath(k.dos, c.name, c.create, host);
    EXPECT_EQ(ok, c.want != nullptr) << c.name;
    if (ok && c.want) {
      EXPECT_EQ(host, t / c.want) << c.name;
    }
  }
  // Relative names are taken from the drive's current directory.
  Enter("D:\\CAT");
  ASSERT_TRUE(UserFileHostPath(k.dos, "HOME.CAT", false, host));
  EXPECT_EQ(host, t / "cat/home.cat");
}

// A name there as the user spells it costs one lookup whatever its folder
// holds; one in another case, a short name or a missing one is searched for
// once, in a folder this large by looking up each spelling of its letters'
// cases (a number the name bounds) rather than by reading the folder's
// names, and only a short name with a numeric tail has the folder listed as
// a walk lists it.
TEST_F(HostDrive, UserFilesInALargeFolderCostOneLookupWhenThereAsSpelt) {
  mkdir((t / "BIG").c_str(), 0755);
  const std::string filler(100, 'f');
  for (int i = 0; i < 5000; ++i) WriteFile(t / ("BIG/" + filler + std::to_string(i)), "");
  for (const char* n : {"README.TXT", "notes.txt", ".profile", "Family Photos"}) WriteFile(t / ("BIG/" + std::string(n)), "x");
  struct Case {
    const char* name;
    bool create;
    const char* want;  // under the drive's folder; nullptr: none
    uint64_t searches, listings;
    bool inBig;  // searched for in BIG: by spellings
  } cases[] = {
      {"D:\\BIG\\README.TXT", false, "BIG/README.TXT", 0, 0, true},
      {"D:\\BIG\\NOTES.TXT", false, "BIG/notes.txt", 1, 0, true},
      {"D:\\BIG\\KIVOL.DEF", false, nullptr, 1, 0, true},
      {"D:\\BIG\\KIVOL.DEF", true, "BIG/KIVOL.DEF", 1, 0, true},
      {"D:\\BIG\\PROFILE", false, "BIG/.profile", 1, 0, true},
      {"D:\\BIG\\FAMILY~1", false, "BIG/Family Photos", 1, 1, true},
      {"D:\\big\\README.TXT", false, "BIG/README.TXT", 1, 0, false},  // BIG in the drive's small folder
  };
  for (const Case& c : cases) {
    k.dos.hostLookups = {};
    std::string host;
    const bool ok = UserFileHostPath(k.dos, c.name, c.create, host);
    EXPECT_EQ(ok, c.want != nullptr) << c.name;
    if (ok && c.want) {
      EXPECT_EQ(host, t / c.want) << c.name;
    }
    const HostLookupCost& cost = k.dos.hostLookups;
    EXPECT_EQ(cost.nameScans + cost.spellingSearches, c.searches) << c.name;
    if (c.inBig) {
      EXPECT_EQ(cost.nameScans, 0u) << c.name;
    }
    EXPECT_EQ(cost.listings, c.listings) << c.name;
  }
}

TEST_F(HostDrive, ByteFileReadsSeeksAndEnds) {
  std::string data;
  for (int i = 0; i < 200000; ++i) data += char(i * 7);
  WriteFile(t / "Archive File.arc", data);
  Enter("D:\\");
  auto f = OpenByteFile(k.dos, "ARCHIV~1.ARC");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Size(), 200000);
  EXPECT_EQ(f->ReadByte(), 0);
  EXPECT_EQ(f->ReadByte(), 7);
  ASSERT_TRUE(f->Seek(150001));
  EXPECT_EQ(f->ReadByte(), uint8_t(150001 * 7));
  ASSERT_TRUE(f->Seek(3));
  EXPECT_EQ(f->ReadByte(), 21);
  ASSERT_TRUE(f->Seek(199999));
  EXPECT_EQ(f->ReadByte(), uint8_t(199999 * 7));
  EXPECT_EQ(f->ReadByte(), -1);
  EXPECT_FALSE(OpenByteFile(k.dos, "NOSUCH.ARC"));
  mkdir((t / "d.arc").c_str(), 0755);
  EXPECT_FALSE(OpenByteFile(k.dos, "D.ARC"));
}

TEST_F(HostDrive, FreeSpaceIsAvailableBlocksTimesFragmentSize) {
  Enter("D:\\");
  uint64_t spc = 0, bps = 0, fr = 0;
  ASSERT_EQ(GetAllocInfo(k.dos, spc, bps), DosErr::Ok);
  ASSERT_EQ(GetFreeClusters(k.dos, fr), DosErr::Ok);
  struct statvfs sv;
  ASSERT_EQ(statvfs(t.path.c_str(), &sv), 0);
  uint64_t want = uint64_t(sv.f_bavail) * sv.f_frsize;
  // Other programs may write meanwhile: a few MiB of slack.
  uint64_t got = spc * bps * fr;
  EXPECT_LT(got > want ? got - want : want - got, 8u << 20);
}

// A directory has no label of its own: the one given is remembered for it.
// Where that cannot be written, the directory is a write-protected disk.
TEST_F(HostDrive, LabelsOfDirectoriesAreRememberedOrWriteProtected) {
  DataHome data;
  HookRecorder h;
  h.Install(k);
  Enter("D:\\");
  std::string label;
  EXPECT_NE(LabelSearch(k.dos, label), DosErr::Ok);
  EXPECT_EQ(LabelCreate(k.dos, "NEWLABEL   "), DosErr::Ok);
  ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
  EXPECT_EQ(label, "NEWLABEL   ");
  EXPECT_TRUE(h.seen.empty());
  // No place for the labels file: a plain file stands where its folder goes.
  std::filesystem::remove_all(data.path + "/kivol");
  WriteFile(data.path + "/kivol", "");
  EXPECT_EQ(LabelCreate(k.dos, "OTHER      "), DosErr::WriteProtected);
  ASSERT_EQ(h.seen.size(), 1u);
  EXPECT_EQ(h.seen[0].code, 0);
  EXPECT_EQ(h.seen[0].extCode, 19);
  EXPECT_TRUE(h.seen[0].write);
  EXPECT_EQ(h.seen[0].drive, 3);
  h.answers = {DevAnswer::Ignore};
  EXPECT_EQ(LabelRename(k.dos, "NEWLABEL   "), DosErr::Ok);
  EXPECT_EQ(h.seen.size(), 2u);
}

TEST(HostDriveMedium, MissingDirectoryIsNotReadyUntilItAppears) {
  TempDir t;
  Kivol k;
  std::string err;
  const std::string src = t / "stick";
  ASSERT_TRUE(MapDrive(k.dos, 'E', {src}, err));
  HookRecorder h;
  h.Install(k);
  EXPECT_EQ(ChangeDir(k.dos, "E:\\"), DosErr::NotReady);
  ASSERT_EQ(h.seen.size(), 1u);
  EXPECT_TRUE(h.seen[0].disk);
  EXPECT_EQ(h.seen[0].drive, 4);
  EXPECT_EQ(h.seen[0].code, 2);
  EXPECT_EQ(h.seen[0].extCode, 21);
  EXPECT_EQ(h.seen[0].errClass, 5);  // hardware
  EXPECT_EQ(h.seen[0].action, 7);    // retry after the user acts
  EXPECT_EQ(h.seen[0].locus, 2);     // block device
  EXPECT_FALSE(h.seen[0].write);
  EXPECT_EQ(CurrentDrive(k.dos), 2);  // still C:

  // Retry after the medium appears succeeds.
  h.seen.clear();
  h.answers = {DevAnswer::Retry, DevAnswer::Fail};
  h.onCall = [&] { mkdir(src.c_str(), 0755); WriteFile(src + "/a.txt", "1"); };
  EXPECT_EQ(ChangeDir(k.dos, "E:\\"), DosErr::Ok);
  EXPECT_EQ(h.seen.size(), 1u);
  EXPECT_TRUE(ListCurrent(k).count("A.TXT"));

  // Abort ends the run with "drive not ready".
  Sh("rm -rf '" + src + "'");
  h.answers = {DevAnswer::Abort};
  try {
    ListCurrent(k);
    ADD_FAILURE() << "no run-time error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code, 152);
  }
}

TEST(HostDriveLabel, LabelOfTheDeviceMountedThere) {
  struct stat proc, root;
  if (stat("/proc", &proc) != 0 || stat("/", &root) != 0 || proc.st_dev == root.st_dev)
    GTEST_SKIP() << "/proc is not a separate file system here";
  TempDir t;
  mkdir((t / "by-label").c_str(), 0755);
  // A stand-in for udev's directory: a device node for /proc's file system.
  if (mknod((t / "node").c_str(), S_IFBLK | 0600, proc.st_dev) != 0)
    GTEST_SKIP() << "cannot make device nodes here";
  ASSERT_EQ(symlink((t / "node").c_str(), (t / "by-label/MY\\x20DISK").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (t / "by-label/OTHER").c_str()), 0);
  std::string label;
  ASSERT_TRUE(HostMountLabel("/proc", label, (t / "by-label").c_str()));
  EXPECT_EQ(label, "MY DISK");
  EXPECT_FALSE(HostMountLabel(t.path, label, (t / "by-label").c_str()));  // no mount point
  EXPECT_FALSE(HostMountLabel("/proc", label, (t / "none").c_str()));
}
