// Writing a catalog file never destroys the old one when the write fails.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "catalog/text_store.h"
#include "support/reporter.h"
#include "catalog/catfile_util.h"
#include "settings/deffile.h"

namespace fs = std::filesystem;

namespace {

// One volume of n files, each with a comment: about 110 bytes of file a file.
void BuildCatalog(Kivol& k, int n) {
  // Starting from an emptied catalog makes a second call replace the first tree rather than add to
  // it, which tests that build twice in the same k depend on.
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr vol = Append(k, k.cat.Root, "BIG:", 0x18, 0, 0);
  CatEntryPtr dir = Append(k, vol, "", 0, 0, 0, "BIG:");
  // Remembering the tail links each file in one step. Append walks the whole child list each time,
  // which for 20000 files would come to about 200 million steps.
  CatEntryPtr last;
  for (int i = 0; i < n; ++i) {
    CatEntryPtr e = NewEntry(k.heap);
    e->Name.assign("F" + std::to_string(i));
    e->Attr = 0x20;
    e->Size = i;
    e->Comment = NewComment(k.heap, std::string(60, 'c'));
    e->Parent = dir;
    if (last) last->Next = e;
    else dir->FirstChild = e;
    last = e;
  }
}

// Sorted because directory_iterator promises no order. Names starting with a dot are listed too,
// so a leftover .tmp file makes a comparison fail.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// Permission bits including setuid, setgid and sticky; -1 when stat fails, which equals no real
// mode.
int ModeOf(const std::string& f) {
  struct stat st;
  return ::stat(f.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A tiny file system that a test can fill up. When it can't be mounted, mounted stays false and
// why holds the reason for the skip message. Declare it after the TempDir that contains it, so
// that it is unmounted first.
struct TmpfsMount {
  std::string dir;
  bool mounted = false;
  std::string why;
  TmpfsMount(const std::string& d, const char* size) : dir(d) {
    fs::create_directory(dir);
    if (::geteuid() != 0) { why = "mounting a small tmpfs needs root"; return; }
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, size) != 0) { why = std::string("mount failed: ") + std::strerror(errno); return; }
    mounted = true;
  }
  // MNT_DETACH takes the mount out of the tree even if something still has it in use.
  ~TmpfsMount() { if (mounted) ::umount2(dir.c_str(), MNT_DETACH); }
};

}  // namespace

TEST(CatalogWrite, FullDiskKeepsTheOldFile) {
  TempDir tmp;
  TmpfsMount m(tmp / "small", "size=256k");
  if (!m.mounted) GTEST_SKIP() << m.why;
  const std::string file = m.dir + "/CATALOG.CAT";
  Kivol k;
  BuildCatalog(k, 100);
  ASSERT_TRUE(WriteCatalogFile(file, k.cat, *k.dos.files));
  const std::string old = ReadBytes(file);
  // Makes sure the first write left real content, about 100 * 110 = 11000 bytes, so that the
  // comparison with old below means something.
  ASSERT_GT(old.size(), 5000u);

  BuildCatalog(k, 5000);  // about 500 KB: does not fit
  // Cleared so that the check below shows this write setting the flag.
  k.cat.CatalogIOError = false;
  EXPECT_FALSE(WriteCatalogFile(file, k.cat, *k.dos.files));
  EXPECT_TRUE(k.cat.CatalogIOError);
  EXPECT_EQ(ReadBytes(file), old);
  EXPECT_EQ(Listing(m.dir), std::vector<std::string>{"CATALOG.CAT"});  // nothing left behind
}

TEST(CatalogWrite, DeviceErrorStopsTheWriteAndIsReported) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case { int files; bool errorWhileWriting; };
  // Every write to /dev/full fails with ENOSPC, but only once bytes leave the buffer. Ten files,
  // about 1 KB, stay buffered, so WriteTextCatalog sees no error and only CommitText fails; 20000
  // files, about 2 MB, overflow the buffer and raise CatalogIOError midway.
  for (Case c : {Case{10, false}, Case{20000, true}}) {  // within and beyond the write buffer
    Kivol k;
    BuildCatalog(k, c.files);
    TextWriter w;
    ASSERT_TRUE(OpenTextDirect(w, "/dev/full"));
    k.cat.CatalogIOError = false;
    WriteTextCatalog(k.cat, w);
    EXPECT_EQ(k.cat.CatalogIOError, c.errorWhileWriting) << c.files;
    EXPECT_FALSE(CommitText(w)) << c.files;
  }
}

TEST(CatalogWrite, UnwritablePlacesFailAndLeaveWhatWasThere) {
  TempDir tmp;
  Kivol k;
  BuildCatalog(k, 3);
  fs::create_directory(tmp / "SUB");
  WriteBytes(tmp / "PLAIN", "plain");
  const std::string longName(250, 'N');  // the new file beside it needs a longer name still
  for (const std::string& target :
       {tmp / "SUB", tmp / "PLAIN/X.CAT", tmp / "MISSING/X.CAT", std::string(), std::string("/dev/null")}) {
    // Reset for each target, or the flag set by the previous failure would satisfy the check.
    k.cat.CatalogIOError = false;
    EXPECT_FALSE(WriteCatalogFile(target, k.cat, *k.dos.files)) << target;
    EXPECT_TRUE(k.cat.CatalogIOError) << target;
  }
  EXPECT_TRUE(fs::is_directory(tmp / "SUB"));
  EXPECT_TRUE(fs::is_empty(tmp / "SUB"));
  EXPECT_EQ(ReadBytes(tmp / "PLAIN"), "plain");
  // Also shows that no failed attempt left a partial file or created MISSING.
  EXPECT_EQ(Listing(tmp.path), (std::vector<std::string>{"PLAIN", "SUB"}));
  struct stat st;
  EXPECT_TRUE(::stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));  // a device is never replaced
  EXPECT_TRUE(WriteCatalogFile(tmp / longName, k.cat, *k.dos.files));
  // The volume's attribute 0x18 is 24 in decimal and opens the first record.
  EXPECT_EQ(ReadBytes(tmp / longName).substr(0, 5), "24   ");
}

TEST(CatalogWrite, ReadOnlyPlacesKeepTheOldFile) {
  if (::geteuid() == 0) {
    // Root writes into read-only places: the test runs again, a copy of
    // this program started as the unprivileged user nobody.
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv (util-linux) is missing";
    // The copy sits in a directory opened to everyone, since nobody may be unable to reach the
    // place the program was built in.
    TempDir bin;
    ::chmod(bin.path.c_str(), 0755);
    const std::string self = bin / "test_catalog", out = bin / "out";
    fs::copy_file("/proc/self/exe", self);
    ::chmod(self.c_str(), 0755);
    // The shell opens the redirected output while still root, before setpriv drops the rights, so
    // nobody needs no write access to bin. In the second run geteuid is 65534, so this branch is
    // not entered again.
    const std::string cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups '" + self +
                            "' --gtest_filter=CatalogWrite.ReadOnlyPlacesKeepTheOldFile >'" + out + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    const std::string said = ReadBytes(out);
    EXPECT_EQ(rc, 0) << said;
    // Exit code 0 is not enough: a run that skipped the test, or whose filter matched nothing,
    // also returns 0.
    EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
    return;
  }
  TempDir tmp;
  Kivol k;
  BuildCatalog(k, 3);
  const std::string file = tmp / "CATALOG.CAT";
  WriteBytes(file, "old");
  ::chmod(tmp.path.c_str(), 0555);
  EXPECT_FALSE(WriteCatalogFile(file, k.cat, *k.dos.files));
  ::chmod(tmp.path.c_str(), 0755);
  EXPECT_EQ(ReadBytes(file), "old");
  ::chmod(file.c_str(), 0444);  // a read-only file in a writable directory
  // Replacing a file by rename needs write permission on the directory alone, so the refusal here
  // has to come from the file's own mode.
  EXPECT_FALSE(WriteCatalogFile(file, k.cat, *k.dos.files));
  EXPECT_EQ(ReadBytes(file), "old");
}

TEST(CatalogWrite, PermissionsAndLinksAreKept) {
  TempDir tmp;
  Kivol k;
  BuildCatalog(k, 3);
  const std::string file = tmp / "CATALOG.CAT";
  WriteBytes(file, "old");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(WriteCatalogFile(file, k.cat, *k.dos.files));
  EXPECT_EQ(ModeOf(file), 0640);
  EXPECT_NE(ReadBytes(file), "old");

  // With the mask fixed at 022 a new file gets 0666 & ~022 = 0644. The mask belongs to the whole
  // process, so it is put back straight after the write.
  const mode_t mask = ::umask(022);
  const std::string fresh = tmp / "NEW.CAT";
  ASSERT_TRUE(WriteCatalogFile(fresh, k.cat, *k.dos.files));
  ::umask(mask);
  EXPECT_EQ(ModeOf(fresh), 0644);

  // Through a symbolic link the file it points to is replaced, the link stays.
  fs::create_symlink("CATALOG.CAT", tmp / "LINK.CAT");
  // One file instead of three: F0 present and F1 gone proves that the write went through the link
  // to CATALOG.CAT.
  BuildCatalog(k, 1);
  ASSERT_TRUE(WriteCatalogFile(tmp / "LINK.CAT", k.cat, *k.dos.files));
  EXPECT_TRUE(fs::is_symlink(tmp / "LINK.CAT"));
  EXPECT_EQ(ReadBytes(file), ReadBytes(tmp / "LINK.CAT"));
  EXPECT_NE(ReadBytes(file).find("F0\r\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(file).find("F1\r\n"), std::string::npos);
}

TEST(CatalogWrite, NewFilesThatDeadWritersLeftAreRemovedFirst) {
  TempDir tmp;
  // Zero-filled and passed one byte short, so the name stays terminated even if gethostname cuts
  // it.
  char h[256] = {};
  ASSERT_EQ(::gethostname(h, sizeof h - 1), 0);
  const std::string host = h;
  // The child must be reaped by waitpid as well, because a zombie still owns its process id and
  // would look alive.
  const pid_t dead = ::fork();  // a process that has ended
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const std::string d = std::to_string(dead), me = std::to_string(::getpid()),
                    alive = std::to_string(::getppid());
  // A leftover is removed only if its whole name fits: leading dot, target name, this host, the id
  // of a dead process, and .tmp at the end. Each case after the first breaks just one of these.
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {".CATALOG.CAT." + host + "." + d + ".3.1700000000.tmp", true},
      {".CATALOG.CAT." + host + "." + me + ".3.1700000000.tmp", false},     // this run's own
      {".CATALOG.CAT." + host + "." + alive + ".3.1700000000.tmp", false},  // a writer alive
      {".CATALOG.CAT.elsewhere." + d + ".3.1700000000.tmp", false},         // another host's
      {".OTHER.CAT." + host + "." + d + ".3.1700000000.tmp", false},        // another file's
      {".CATALOG.CAT." + host + "." + d + ".3.1700000000.tmp.keep", false},
      {".CATALOG.CAT." + host + ".x" + d + ".3.1700000000.tmp", false},
      {"CATALOG.CAT." + host + "." + d + ".3.1700000000.tmp", false},
  };
  for (const Case& c : cases) WriteBytes(tmp / c.name, "partial");
  // Not a regular file, or not this user's: never touched.
  const std::string asDir = ".CATALOG.CAT." + host + "." + d + ".4.1700000000.tmp";
  fs::create_directory(tmp / asDir);
  const std::string theirs = ".CATALOG.CAT." + host + "." + d + ".5.1700000000.tmp";
  WriteBytes(tmp / theirs, "partial");
  // Only root can give the file away. Otherwise it still belongs to this user, and the check that
  // it survives is left out.
  const bool chowned = ::geteuid() == 0 && ::chown((tmp / theirs).c_str(), 65534, 65534) == 0;

  Kivol k;
  BuildCatalog(k, 3);
  ASSERT_TRUE(WriteCatalogFile(tmp / "CATALOG.CAT", k.cat, *k.dos.files));
  for (const Case& c : cases) EXPECT_EQ(fs::exists(tmp / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(tmp / asDir));
  if (chowned) {
    EXPECT_TRUE(fs::exists(tmp / theirs));
  }
  // The defaults file's writer clears its own the same way.
  const std::string staleDefaults = ".KIVOL.DEF." + host + "." + d + ".1.1700000000.tmp";
  WriteBytes(tmp / staleDefaults, "partial");
  WriteDefaults(k, tmp / "KIVOL.DEF");
  // Shows that the defaults were really written, so the leftover's absence is that writer's doing.
  EXPECT_TRUE(fs::exists(tmp / "KIVOL.DEF"));
  EXPECT_FALSE(fs::exists(tmp / staleDefaults));
}
