// CD images made by xorriso, read as drives and compared entry by entry
// with isoinfo's listing of the same image; hostile images give device
// errors, never a crash or a hang.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "dos/runerror.h"
#include "shell/config.h"
#include "dos/dos.h"
#include "media/host_listing.h"
#include "media/iso_image.h"
#include "media/shortname.h"
#include "support/dos_util.h"

namespace {

// Wraps a path for the shell. Nothing here escapes a quote, so the text must hold no single quote
// of its own.
std::string Q(const std::string& s) { return "'" + s + "'"; }
bool HaveIsoTools() { return HaveTool("xorriso") && HaveTool("isoinfo"); }
// A macro because GTEST_SKIP returns from the function it stands in: used in a test body it ends
// the test, while a helper function would end only itself.
#define NEED_ISO_TOOLS() \
  if (!HaveIsoTools()) GTEST_SKIP() << "xorriso and genisoimage are not installed"

// An image of the files under dir, made by `xorriso -as mkisofs` with opts.
std::string MakeIso(const std::string& dir, const std::string& img, const std::string& opts) {
  // The volume name is 20 characters long on purpose, so that the listing test can see how a label
  // longer than a DOS one is cut.
  int rc = Sh("xorriso -as mkisofs -quiet -V 'KIVOL CD TEST VOLUME' " + opts + " -o " + Q(img) + " " +
              Q(dir) + " 2>/dev/null");
  EXPECT_EQ(rc, 0) << opts;
  return img;
}

// A tree with nested folders, long names, names equal but for case, a name
// without extension, an empty file and a name outside ASCII.
void MakeTree(const std::string& d) {
  ASSERT_EQ(Sh("mkdir -p " + Q(d + "/Sub Dir/deeper/deepest") + " " + Q(d + "/docs")), 0);
  WriteFile(d + "/readme.txt", "hello\n");
  WriteFile(d + "/Makefile", "all:\n");
  // 3,000 bytes need a second 2,048-byte sector, and the 70,000 bytes further down no longer fit a
  // 16-bit size.
  WriteFile(d + "/A long file name.text", std::string(3000, 'a'));
  WriteFile(d + "/long_file_name_number_one.txt", "1");
  WriteFile(d + "/another_long_name.data", std::string(70000, 'b'));
  WriteFile(d + "/Case.txt", "C");
  WriteFile(d + "/case.txt", "c!");
  WriteFile(d + "/empty.dat", "");
  WriteFile(d + "/\xe6\x97\xa5\xe6\x9c\xac.doc", "nihon");
  WriteFile(d + "/Sub Dir/inner file.txt", "inner");
  WriteFile(d + "/Sub Dir/deeper/deepest/leaf.bin", std::string(5000, 'l'));
  WriteFile(d + "/docs/Guide To Everything.html", "<p>");
  // The dates are set after all the files exist, since making a file changes the time of its
  // directory. Both dates used lie years back, so a listing in the manner of ls shows their year
  // and not a time of day, which Xorriso() could not turn into a year.
  ASSERT_EQ(Sh("find " + Q(d) + " -mindepth 1 -exec touch -d '2001-02-03 04:05:06' {} +"), 0);
  // One file gets a date of its own, so a reader that gives all entries the same date fails. It
  // has to follow the find, which would overwrite it.
  ASSERT_EQ(Sh("touch -d '2019-11-30 23:59:58' " + Q(d + "/Sub Dir/inner file.txt")), 0);
}

// Sorting looks at the name alone, while comparing two trees uses operator== and so covers size
// and date too. Entries of equal name stay in a multiset in the order they were inserted, so both
// listings have to bring those in the same order.
struct Item {
  std::string name;
  int64_t size;  // -1 for a directory
  int year, month, day;
  bool operator<(const Item& o) const { return name < o.name; }
  bool operator==(const Item& o) const = default;
};
// GoogleTest finds this by argument lookup and prints items with it when two trees differ; it has
// to stay in the namespace of Item.
void PrintTo(const Item& i, std::ostream* os) {
  *os << "'" << i.name << "' " << i.size << " " << i.year << "-" << i.month << "-" << i.day;
}
using Tree = std::map<std::string, std::multiset<Item>>;  // "/A/B/" -> entries

// What `isoinfo -l` (with extra options) lists, "." and ".." left out, the
// version and the trailing dot of a name without extension dropped.
Tree Isoinfo(const std::string& img, const std::string& opts) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Tree t;
  std::istringstream in(ShOut("isoinfo -l " + opts + " -i " + Q(img) + " 2>/dev/null"));
  std::string line, dir;
  while (std::getline(in, line)) {
    // The heading text is 21 characters long, and what follows it is the path, with spaces after
    // it that are taken off.
    if (line.rfind("Directory listing of ", 0) == 0) {
      dir = line.substr(21);
      while (!dir.empty() && dir.back() == ' ') dir.pop_back();
      // Naming the key creates it, so a directory without entries still counts when two trees are
      // compared.
      t[dir];
      continue;
    }
    // An entry's extent stands in brackets and the name starts three characters after the closing
    // one. Lines without that mark, or before the first heading, are passed over.
    size_t br = line.find("]  ");
    if (dir.empty() || br == std::string::npos || line.size() < 12) continue;
    std::string name = line.substr(br + 3);
    if (!name.empty() && name.back() == ' ') name.pop_back();
    if (name == "." || name == "..") continue;
    name = name.substr(0, name.find(';'));
    // Only the plain ISO listing loses the trailing dot. With options such as -R the name is the
    // real one, where a dot at the end would belong to it.
    if (name.size() > 1 && name.back() == '.' && opts.empty()) name.pop_back();
    std::istringstream f(line.substr(0, line.find('[')));
    std::string perms, links, uid, gid, size, mon, day, year;
    f >> perms >> links >> uid >> gid >> size >> mon >> day >> year;
    // The month starts as 0 and is filled in by the loop below; a size of -1 marks a directory, as
    // Walk() does, so directory sizes are not compared.
    Item it{name, perms[0] == 'd' ? -1 : std::stoll(size), std::stoi(year), 0, std::stoi(day)};
    for (int m = 0; m < 12; ++m)
      if (mon == kMonths[m]) it.month = m + 1;
    t[dir].insert(it);
  }
  return t;
}

// What `xorriso -find / -exec lsdl` lists of the image: the Joliet tree
// when it has no Rock Ridge names.
Tree Xorriso(const std::string& img) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Tree t;
  std::istringstream in(ShOut("xorriso -indev " + Q(img) + " -find / -exec lsdl 2>/dev/null"));
  std::string line;
  while (std::getline(in, line)) {
    // The path is the quoted last column. For "x '/A'" the mark is found at 1 and the line has 6
    // characters, so the path is the 6 - 1 - 3 = 2 characters from position 3: "/A".
    size_t q = line.find(" '/");
    if (q == std::string::npos || line.back() != '\'') continue;
    std::string path = line.substr(q + 2, line.size() - q - 3);
    // The root is an entry of no directory, so it gets only its key.
    if (path == "/") {
      t["/"];
      continue;
    }
    std::istringstream f(line.substr(0, q));
    std::string perms, links, uid, gid, size, mon, day, year;
    f >> perms >> links >> uid >> gid >> size >> mon >> day >> year;
    size_t slash = path.rfind('/');
    // A column such as 12:34 stands where a recent file's year would be and gives year 0, which
    // cannot match a DOS date, as those start at 1980.
    Item it{path.substr(slash + 1), perms[0] == 'd' ? -1 : std::stoll(size),
            year.find(':') == std::string::npos ? std::stoi(year) : 0, 0, std::stoi(day)};
    for (int m = 0; m < 12; ++m)
      if (mon == kMonths[m]) it.month = m + 1;
    // The key keeps the slash at its end: "/docs/a.txt" goes under "/docs/" as "a.txt". Isoinfo()
    // and Walk() have to form their keys the same way, or no two trees would be equal.
    t[path.substr(0, slash + 1)].insert(it);
    if (perms[0] == 'd') t[path + "/"];
  }
  return t;
}

// The drive's tree by real names, with every 8.3 name checked on the way.
void Walk(Kivol& k, const std::string& path, Tree& t, std::set<std::string>& dosNames) {
  SearchRec r;
  // Subdirectories are collected here and entered after the search has run out, so that no
  // ChangeDir comes between FindFirst and its FindNext calls.
  std::vector<std::pair<std::string, std::string>> subs;
  // DOS names must be unique within one directory only, hence a set for each call; dosNames
  // gathers those of the whole disc for the caller.
  std::set<std::string> here;
  auto& items = t[path];
  // 0x16 asks for hidden (0x02), system (0x04) and directory (0x10) entries besides the plain
  // files; without 0x10 there would be nothing to descend into.
  for (int rc = FindFirst(k.dos, "*.*", 0x16, r); rc == 0; rc = FindNext(k.dos, r)) {
    if (r.name == "." || r.name == "..") continue;
    EXPECT_TRUE(IsValidShortName(r.name)) << r.name;
    EXPECT_TRUE(here.insert(r.name).second) << "twice: " << r.name;
    dosNames.insert(r.name);
    // The attribute must be exactly 0x10 for a directory and exactly 0x01, read-only, for a file;
    // any further bit fails.
    EXPECT_EQ(r.attr, (r.attr & 0x10) ? 0x10 : 0x01) << r.name;
    // A DOS date packs the years since 1980 above four bits of month and five of day. 2001-02-03
    // is 21 * 512 + 2 * 32 + 3 = 10819, which these shifts take apart again.
    items.insert({r.realName, (r.attr & 0x10) ? -1 : int64_t(r.size), 1980 + (r.date >> 9),
                  (r.date >> 5) & 15, r.date & 31});
    if (r.attr & 0x10) subs.emplace_back(r.name, r.realName);
  }
  for (auto& [dos, real] : subs) {
    // The way down goes by the 8.3 name while the tree's key is built from the real one, so this
    // also checks that each directory's short name opens it.
    ASSERT_EQ(ChangeDir(k.dos, dos), DosErr::Ok) << dos;
    Walk(k, path + real + "/", t, dosNames);
    // Each level must hand back the current directory it was given, or the caller's next relative
    // ChangeDir would start from the wrong place.
    ASSERT_EQ(ChangeDir(k.dos, ".."), DosErr::Ok);
  }
}

// A new Kivol with the images as the discs of drive D, in the order given. h.seen lists the device
// errors raised since, so an empty list means that nothing failed. A failed mapping is reported
// with EXPECT because ASSERT cannot be used in a constructor.
struct Drive {
  Kivol k;
  HookRecorder h;
  explicit Drive(const std::vector<std::string>& imgs) {
    std::string err;
    EXPECT_TRUE(MapDrive(k.dos, 'D', imgs, err)) << err;
    h.Install(k);
  }
};

TEST(IsoImage, ListsAsIsoinfoDoesWithEveryNameForm) {
  NEED_ISO_TOOLS();
  TempDir t;
  MakeTree(t / "tree");
  struct Case {
    const char* what;
    const char* mkisofs;
    // The column is both a choice and an argument: "xorriso" picks the other lister, and anything
    // else goes to isoinfo as its options.
    const char* peer;  // isoinfo's options for the names the real names are, or "xorriso"
  } cases[] = {
      {"level 1", "--norock", ""},
      {"level 3", "--norock -iso-level 3", ""},
      {"Joliet", "--norock -J", "xorriso"},
      {"Joliet, level 3", "--norock -J -iso-level 3", "xorriso"},
      {"Rock Ridge", "-R", "-R"},
      {"Rock Ridge and Joliet", "-R -J -iso-level 3", "-R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string img = MakeIso(t / "tree", t / "cd.iso", c.mkisofs);
    Drive d({img});
    ASSERT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::Ok);
    Tree ours;
    std::set<std::string> dosNames;
    Walk(d.k, "/", ours, dosNames);
    EXPECT_TRUE(d.h.seen.empty());
    Tree peer = std::string(c.peer) == "xorriso" ? Xorriso(img) : Isoinfo(img, c.peer);
    // This also guards the comparison below: a lister that printed nothing usable would give a
    // tree of the wrong size.
    ASSERT_EQ(peer.size(), 5u);  // the root and four folders
    EXPECT_EQ(ours, peer);
    // Every ISO name that is a valid 8.3 name is the DOS name itself.
    size_t count = 0;
    // Without options isoinfo lists the plain ISO names, whatever Joliet or Rock Ridge names the
    // image also holds.
    for (auto& [dir, items] : Isoinfo(img, "")) {
      for (const Item& i : items) {
        ++count;
        // Level 3 allows longer ISO names; those are no 8.3 names, so they are counted but not
        // looked for.
        if (IsValidShortName(i.name)) {
          EXPECT_TRUE(dosNames.count(i.name)) << i.name;
        }
      }
    }
    // The twelve files and four directories of MakeTree().
    EXPECT_EQ(count, 16u);
    std::string label;
    ASSERT_EQ(LabelSearch(d.k.dos, label), DosErr::Ok);
    // The first 11 of the volume name's 20 characters, which is all a DOS label holds.
    EXPECT_EQ(label, "KIVOL CD TE");
  }
}

TEST(IsoImage, LongIsoNamesGetShortNamesAsHostFilesDo) {
  NEED_ISO_TOOLS();
  TempDir t;
  ASSERT_EQ(mkdir((t / "tree").c_str(), 0755), 0);
  // ISO name in the image -> the DOS name, as a host file of that name gets it.
  struct Case {
    // Shortening keeps six characters and adds ~1, and the extension is cut to three. In
    // TWO.DOTS.IN.NAME the last dot starts the extension and the others are dropped: TWODOTSIN and
    // NAME become TWODOT~1.NAM.
    const char* iso;
    const char* dos;
  } cases[] = {
      {"LONG_FILE_NAME_NUMBER_ONE.TXT", "LONG_F~1.TXT"},
      {"ANOTHER_LONG_NAME.DATA", "ANOTHE~1.DAT"},
      {"SHORT.TXT", "SHORT.TXT"},
      {"NOEXTENSION_LONGER", "NOEXTE~1"},
      {"TWO.DOTS.IN.NAME", "TWODOT~1.NAM"},
  };
  // Each file holds its own ISO name as its data, so reading it through the short name later
  // proves that the right file was opened.
  for (const Case& c : cases) WriteFile(t / ("tree/" + std::string(c.iso)), c.iso);
  // Untranslated names let more than one dot through, which TWO.DOTS.IN.NAME needs to reach the
  // image as it is.
  std::string img = MakeIso(t / "tree", t / "cd.iso", "--norock -iso-level 3 -untranslated-filenames");
  Drive d({img});
  ASSERT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::Ok);
  auto got = ListCurrent(d.k);
  // The same tree again, mapped as a host directory in a second Kivol, to check that the expected
  // short names are the host's as well.
  Kivol hk;
  std::string err;
  ASSERT_TRUE(MapDrive(hk.dos, 'E', {t / "tree"}, err));
  ASSERT_EQ(ChangeDir(hk.dos, "E:\\"), DosErr::Ok);
  auto host = ListCurrent(hk);
  for (const Case& c : cases) {
    ASSERT_TRUE(got.count(c.dos)) << c.iso;
    EXPECT_EQ(got[c.dos].realName, c.iso);
    EXPECT_TRUE(host.count(c.dos)) << c.iso;
    auto f = OpenByteFile(d.k.dos, c.dos);
    ASSERT_TRUE(f) << c.dos;
    std::string s;
    for (int b; (b = f->ReadByte()) >= 0;) s += char(b);
    EXPECT_EQ(s, c.iso);
  }
  // No entry beyond the expected ones, so no file shows under two names.
  EXPECT_EQ(got.size(), std::size(cases));
}

// The recorded date of README.TXT in the image, patched.
void PatchDate(const std::string& path, const std::string& name, const uint8_t when[7]) {
  IsoImage img;
  MediumFault f;
  ASSERT_TRUE(OpenIsoImage(path, img, f));
  std::vector<IsoRecord> root;
  ASSERT_TRUE(IsoReadDir(img, img.rootExtent, img.rootSize, false, root, f));
  for (auto& r : root)
    if (r.id.rfind(name, 0) == 0) {
      std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
      // The seven bytes of a directory record's date start at byte 18. Opening for both reading
      // and writing keeps the rest of the image, and the stream closes on return, before a drive
      // reads the file.
      io.seekp(std::streamoff(r.offset + 18));
      io.write(reinterpret_cast<const char*>(when), 7);
      return;
    }
  ADD_FAILURE() << "no record " << name;
}

TEST(IsoImage, DatesTakeTheirTimeZoneToLocalTime) {
  NEED_ISO_TOOLS();
  TempDir t;
  ASSERT_EQ(mkdir((t / "tree").c_str(), 0755), 0);
  WriteFile(t / "tree/README.TXT", "x");
  std::string img = MakeIso(t / "tree", t / "cd.iso", "");
  // Each instant is 2001-02-03 04:05:06 UTC, written in another zone.
  struct tm u {};
  u.tm_year = 101, u.tm_mon = 1, u.tm_mday = 3, u.tm_hour = 4, u.tm_min = 5, u.tm_sec = 6;
  uint16_t wantDate = 0, wantTime = 0;
  // The expected date is worked out from the instant itself and not written as a constant, so the
  // test does not depend on the zone of the machine.
  DosDateTime(timegm(&u), wantDate, wantTime);
  struct Case {
    const char* what;
    // Years since 1900, month from 1, day, hour, minute, second, then the zone as a signed count
    // of quarter hours. 22 is 330 minutes, so 09:35 at +5:30 is 04:05 UTC; -20 is five hours
    // behind, so 23:05 is 04:05 on the next day.
    uint8_t when[7];
    bool unset;
  } cases[] = {
      {"UTC", {101, 2, 3, 4, 5, 6, 0}, false},
      {"India, +5:30", {101, 2, 3, 9, 35, 6, 22}, false},
      {"New York, -5:00, the day before", {101, 2, 2, 23, 5, 6, uint8_t(-20)}, false},
      {"the last zone, +13:00", {101, 2, 3, 17, 5, 6, 52}, false},
      {"an offset out of range counts as UTC", {101, 2, 3, 4, 5, 6, 100}, false},
      {"no date at all", {0, 0, 0, 0, 0, 0, 0}, true},
      {"month 13", {101, 13, 3, 4, 5, 6, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One image serves all cases, since each writes all seven bytes. The drive is made anew after
    // the change.
    PatchDate(img, "README", c.when);
    Drive d({img});
    ASSERT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::Ok);
    auto l = ListCurrent(d.k);
    ASSERT_TRUE(l.count("README.TXT"));
    // A date that cannot be used shows as 1 January 1980 at midnight, the earliest a DOS date can
    // express.
    EXPECT_EQ(l["README.TXT"].date, c.unset ? DosDateOf(1980, 1, 1) : wantDate);
    EXPECT_EQ(l["README.TXT"].time, c.unset ? 0 : wantTime);
  }
}

TEST(IsoImage, TwoDiscsInOneDriveInTurn) {
  NEED_ISO_TOOLS();
  TempDir t;
  for (std::string n : {"one", "two"}) {
    ASSERT_EQ(mkdir((t / n).c_str(), 0755), 0);
    WriteFile(t / (n + "/" + n + ".txt"), n);
    ASSERT_EQ(Sh("xorriso -as mkisofs -quiet -V DISC_" + n + " -o " + Q(t / (n + ".iso")) + " " + Q(t / n) +
                 " 2>/dev/null"),
              0);
  }
  Drive d({t / "one.iso", t / "two.iso"});
  std::string label;
  ASSERT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::Ok);
  ASSERT_EQ(LabelSearch(d.k.dos, label), DosErr::Ok);
  // The eight characters of the volume name are filled up with blanks to the 11 of a label.
  EXPECT_EQ(label, "DISC_one   ");
  EXPECT_TRUE(ListCurrent(d.k).count("ONE.TXT"));
  // Drive numbers count from A as 0, so 3 is D. The call moves the drive on to its next image, and
  // the label and listing below must come from that one without another ChangeDir.
  VolumeJoined(d.k.dos, 3);
  ASSERT_EQ(LabelSearch(d.k.dos, label), DosErr::Ok);
  EXPECT_EQ(label, "DISC_two   ");
  auto l = ListCurrent(d.k);
  EXPECT_TRUE(l.count("TWO.TXT"));
  // Nothing of the first disc's directory may stay behind after the change.
  EXPECT_FALSE(l.count("ONE.TXT"));
  EXPECT_TRUE(d.h.seen.empty());
  VolumeJoined(d.k.dos, 3);
  // Both images have been used, so the drive is empty: exactly one device error, code 2, drive not
  // ready.
  EXPECT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::NotReady);  // no more discs
  ASSERT_EQ(d.h.seen.size(), 1u);
  EXPECT_EQ(d.h.seen[0].code, 2);
}

// Two versions of one file ("V.TXT;1" and "V.TXT;2", in either order): the
// directory shows one V.TXT, the highest version, as CD drivers do.
TEST(IsoImage, VersionsOfAFileShowAsTheHighest) {
  NEED_ISO_TOOLS();
  struct Case {
    // The files stay as they are and only their recorded names change. With ";1" and ";2" the
    // second record wins; with ";2" and ";1" the first does; a name without a version does not
    // displace version 1.
    const char* v;  // what the records of V.TXT and W.TXT are made
    const char* w;
    std::string data;  // what V.TXT then reads
  } cases[] = {{"V.TXT;1", "V.TXT;2", "second"}, {"V.TXT;2", "V.TXT;1", "one"}, {"V.TXT;1", "V.TXT", "one"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.v) + " " + c.w);
    TempDir t;
    ASSERT_EQ(mkdir((t / "tree").c_str(), 0755), 0);
    WriteFile(t / "tree/V.TXT", "one");
    WriteFile(t / "tree/W.TXT", "second");
    const std::string img = MakeIso(t / "tree", t / "v.iso", "");
    {
      // The block closes the stream at its end, so the changed records are in the file before the
      // drive below reads it.
      IsoImage info;
      MediumFault f;
      std::vector<IsoRecord> root;
      ASSERT_TRUE(OpenIsoImage(img, info, f));
      ASSERT_TRUE(IsoReadDir(info, info.rootExtent, info.rootSize, false, root, f));
      std::fstream io(img, std::ios::in | std::ios::out | std::ios::binary);
      for (const IsoRecord& r : root) {
        const char* to = r.id == "V.TXT;1" ? c.v : r.id == "W.TXT;1" ? c.w : nullptr;
        if (!to) continue;
        std::string id(to);
        id.resize(r.id.size(), '\0');  // the record keeps its length
        // The name starts at byte 33 of a record and byte 32 holds its length. "V.TXT" is written
        // as five characters and two zero bytes, with the length set to 5, so nothing behind the
        // name moves.
        io.seekp(std::streamoff(r.offset + 33));
        io.write(id.data(), std::streamsize(id.size()));
        const char len = char(std::strlen(to));
        io.seekp(std::streamoff(r.offset + 32));
        io.write(&len, 1);
      }
    }
    Drive d({img});
    ASSERT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::Ok);
    std::vector<std::string> names;
    SearchRec r;
    for (int rc = FindFirst(d.k.dos, "*.*", 0x16, r); rc == DosErr::Ok; rc = FindNext(d.k.dos, r)) names.push_back(r.name);
    // Comparing the whole list catches both a second V.TXT and a leftover W.TXT.
    EXPECT_EQ(names, std::vector<std::string>{"V.TXT"});
    auto file = OpenByteFile(d.k.dos, "V.TXT");
    ASSERT_TRUE(file);
    std::string got;
    for (int b; (b = file->ReadByte()) >= 0;) got += char(b);
    EXPECT_EQ(got, c.data);
  }
}

// Joliet directories whose ISO names shorten alike (PROJECT0, PROJECT1,
// PROJECT2 for "Project Alpha", "Project Beta", "Project Gamma") cannot be
// told apart by name: none takes another's real name, while a directory
// whose name fits one alone gets it.
TEST(IsoImage, AmbiguousJolietNamesGiveNoDirectoryAnothersName) {
  NEED_ISO_TOOLS();
  TempDir t;
  ASSERT_EQ(Sh("mkdir -p " + Q(t / "tree/Project Alpha") + " " + Q(t / "tree/Project Beta") + " " +
               Q(t / "tree/Project Gamma") + " " + Q(t / "tree/Notes Folder")),
            0);
  // Each project directory holds one file whose name and data are the directory's own last word,
  // which shows later which directory was really opened.
  for (const char* d : {"Alpha", "Beta", "Gamma"})
    WriteFile(t / ("tree/Project " + std::string(d) + "/in " + d + ".txt"), d);
  WriteFile(t / "tree/Notes Folder/notes.txt", "n");
  const std::string img = MakeIso(t / "tree", t / "j.iso", "--norock -J");
  Drive d({img});
  ASSERT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::Ok);
  std::map<std::string, std::string> dirs;  // 8.3 name: real name
  SearchRec r;
  for (int rc = FindFirst(d.k.dos, "*.*", 0x16, r); rc == DosErr::Ok; rc = FindNext(d.k.dos, r))
    if (r.name != "." && r.name != "..") dirs[r.name] = r.realName;
  ASSERT_EQ(dirs.size(), 4u);
  // The ISO name is the real one in capitals, with an underscore for the blank, cut to eight
  // characters. No other directory shortens to it, so the real name can be assigned.
  EXPECT_EQ(dirs["NOTES_FO"], "Notes Folder");
  for (const auto& [name, real] : dirs) {
    SCOPED_TRACE(name + " " + real);
    // A full path, because the round before left the current directory inside another folder.
    ASSERT_EQ(ChangeDir(d.k.dos, "D:\\" + name), DosErr::Ok);
    std::vector<std::string> inner;
    std::string data;
    for (int rc = FindFirst(d.k.dos, "*.*", 0x16, r); rc == DosErr::Ok; rc = FindNext(d.k.dos, r)) {
      if (r.attr & 0x10) continue;
      inner.push_back(r.realName);
      auto f = OpenByteFile(d.k.dos, r.name);
      ASSERT_TRUE(f);
      for (int b; (b = f->ReadByte()) >= 0;) data += char(b);
    }
    ASSERT_EQ(inner.size(), 1u);
    // Two results are accepted: a real name that fits the contents, or none at all. "Project " has
    // 8 characters, so "Project Alpha" must hold the data "Alpha".
    if (real.rfind("Project ", 0) == 0) {
      EXPECT_EQ(data, real.substr(8));  // the directory it names
      EXPECT_EQ(inner[0], "in " + data + ".txt");
    } else if (name != "NOTES_FO") {
      EXPECT_EQ(real, name);  // no real name: the 8.3 name
    }
  }
  EXPECT_TRUE(d.h.seen.empty());
}

TEST(IsoImage, ConfigurationPatternMakesADiscStack) {
  NEED_ISO_TOOLS();
  TempDir t;
  // Named so that byte order differs from the order they were made in.
  for (std::string n : {"disc2", "disc1"}) {
    ASSERT_EQ(Sh("mkdir -p " + Q(t / n) + " && xorriso -as mkisofs -quiet -V " + n + " -o " +
                 Q(t / (n + ".iso")) + " " + Q(t / n) + " 2>/dev/null"),
              0);
  }
  // Has .iso in the middle of its name only, so the pattern must leave it out of the stack.
  WriteFile(t / "notes.iso.txt", "not matched");
  ASSERT_EQ(mkdir((t / "cfg").c_str(), 0755) + mkdir((t / "cfg/kivol").c_str(), 0755), 0);
  WriteFile(t / "cfg/kivol/kivol.conf", "drive D = " + t.path + "/*.iso\n");
  // Copied before setenv, which may invalidate the pointer getenv returned. An empty value counts
  // as unset.
  std::string old = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", (t / "cfg").c_str(), 1);
  Kivol k;
  std::string err;
  // The result is kept and checked only after the variable is restored: an ASSERT that fails
  // returns at once and would leave later tests with this configuration.
  bool ok = ApplyConfiguration(k, {}, err);
  if (old.empty()) unsetenv("XDG_CONFIG_HOME");
  else setenv("XDG_CONFIG_HOME", old.c_str(), 1);
  ASSERT_TRUE(ok) << err;
  std::string label;
  ASSERT_EQ(ChangeDir(k.dos, "D:\\"), DosErr::Ok);
  ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
  // disc2 was made first, so finding disc1 here shows that the stack follows the names.
  EXPECT_EQ(label, "disc1      ");
  VolumeJoined(k.dos, 3);
  ASSERT_EQ(LabelSearch(k.dos, label), DosErr::Ok);
  EXPECT_EQ(label, "disc2      ");
}

// A small image to mutate: README.TXT, BIG.DAT (9,000 bytes), SUB\INNER.TXT
// and SUB\F10.TXT to F39.TXT, so that SUB takes two sectors.
struct HostileIso : ::testing::Test {
  TempDir t;
  std::string img;
  std::unique_ptr<IsoImage> image;
  // Points into image and is set again by each Build(), as are the records in rec; neither a
  // pointer nor a reference taken earlier may be used after another Build().
  IsoImage* info = nullptr;
  std::map<std::string, IsoRecord> rec;  // "README.TXT;1", "SUB", "SUB/INNER.TXT;1", ...
  void SetUp() override {
    // A skip in SetUp keeps GoogleTest from running the test body, so the tests themselves need no
    // check for the tools.
    NEED_ISO_TOOLS();
    Build();
  }
  // A fresh image, with the records of its names.
  void Build() {
    ASSERT_EQ(Sh("mkdir -p " + Q(t / "tree/SUB")), 0);
    WriteFile(t / "tree/README.TXT", "hello\n");
    WriteFile(t / "tree/BIG.DAT", std::string(9000, 'z'));
    WriteFile(t / "tree/SUB/INNER.TXT", "inner");
    // Thirty more records make SUB larger than one sector, which the case of a record running over
    // its sector needs.
    for (int i = 10; i < 40; ++i) WriteFile(t / ("tree/SUB/F" + std::to_string(i) + ".TXT"), "f");
    img = MakeIso(t / "tree", t / "cd.iso", "-R");
    MediumFault f;
    image = std::make_unique<IsoImage>();
    info = image.get();
    ASSERT_TRUE(OpenIsoImage(img, *info, f));
    std::vector<IsoRecord> root, sub;
    // Offsets of the image before must not survive: the Set functions write where rec says.
    rec.clear();
    ASSERT_TRUE(IsoReadDir(*info, info->rootExtent, info->rootSize, false, root, f));
    for (auto& r : root) rec[r.id] = r;
    ASSERT_TRUE(rec.count("SUB"));
    ASSERT_TRUE(IsoReadDir(*info, rec["SUB"].extent, rec["SUB"].size, false, sub, f));
    for (auto& r : sub) rec["SUB/" + r.id] = r;
  }
  // Overwrites bytes in place; the size of the image stays the same as long as the bytes lie
  // within it.
  void Poke(uint64_t off, const std::string& bytes) {
    std::fstream io(img, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(std::streamoff(off));
    io.write(bytes.data(), std::streamsize(bytes.size()));
  }
  // ISO 9660 stores such numbers twice, low byte first and then high byte first. 4096 becomes 00
  // 10 00 00 00 00 10 00.
  static std::string Both32(uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24), char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  }
  // In a directory record the extent is at byte 2 and the size at byte 10, eight bytes each. An id
  // that is not in rec makes at() throw.
  void SetExtent(const std::string& id, uint32_t e) { Poke(rec.at(id).offset + 2, Both32(e)); }
  void SetSize(const std::string& id, uint32_t n) { Poke(rec.at(id).offset + 10, Both32(n)); }
};

// Reads everything reachable; the first device error's code and area.
struct Outcome {
  // -1 stands for no device error at all.
  int code = -1, area = -1;
  size_t entries = 0;
  std::string bytes;
};
Outcome ReadAll(const std::string& img) {
  Outcome o;
  Drive d({img});
  std::function<void(int)> walk = [&](int depth) {
    SearchRec r;
    std::vector<std::string> subs, files;
    // The limits here keep the test itself finite on a damaged image: 10,000 entries in all, 1 MiB
    // read from each file and about 100 levels of directories.
    for (int rc = FindFirst(d.k.dos, "*.*", 0x16, r); rc == 0 && o.entries < 10000; rc = FindNext(d.k.dos, r)) {
      ++o.entries;
      if (r.attr & 0x10) {
        if (r.name != "." && r.name != "..") subs.push_back(r.name);
      } else {
        files.push_back(r.name);
      }
    }
    for (auto& f : files)
      if (auto bf = OpenByteFile(d.k.dos, f))
        for (int b, n = 0; n < (1 << 20) && (b = bf->ReadByte()) >= 0; ++n) o.bytes += char(b);
    for (auto& s : subs) {
      // A directory that cannot be entered is passed over; its device error is already in h.seen.
      if (depth > 100 || ChangeDir(d.k.dos, s) != DosErr::Ok) continue;
      walk(depth + 1);
      EXPECT_EQ(ChangeDir(d.k.dos, ".."), DosErr::Ok);
    }
  };
  if (ChangeDir(d.k.dos, "D:\\") == DosErr::Ok) walk(0);
  if (!d.h.seen.empty()) {
    // Only the first error is reported, as the one nearest to the damage; walking on may raise
    // more.
    o.code = d.h.seen[0].code;
    o.area = d.h.seen[0].area;
  }
  return o;
}

TEST_F(HostileIso, TheImageAsMadeReadsCleanly) {
  Outcome o = ReadAll(img);
  EXPECT_EQ(o.code, -1);
  EXPECT_EQ(o.entries, 36u);  // 3 in the root, ".", "..", INNER.TXT and 30 more in SUB
  // README.TXT, BIG.DAT, INNER.TXT and the thirty files of one byte.
  EXPECT_EQ(o.bytes.size(), 6u + 9000u + 5u + 30u);
  // A check on the fixture: later cases rely on SUB reaching into a second sector.
  EXPECT_GT(rec["SUB"].size, 2048u);
}

TEST_F(HostileIso, LoopingDirectoriesAreSealed) {
  SetExtent("SUB", info->rootExtent);  // SUB is the root again
  // The size goes with the extent, so that SUB describes exactly the root directory and the loop
  // is the only thing odd about it.
  SetSize("SUB", uint32_t(info->rootSize));
  Outcome o = ReadAll(img);
  EXPECT_EQ(o.code, -1);
  // Three entries in the root, and the two in SUB. The loop raises no device error.
  EXPECT_EQ(o.entries, 5u);  // SUB reads as "." and ".." only
}

TEST_F(HostileIso, FaultsComeAsDeviceErrorsWithTheirArea) {
  // Ten blocks behind the last one of the image, so a read there has to fail.
  const uint32_t pastEnd = uint32_t(std::filesystem::file_size(img) / 2048 + 10);
  struct Case {
    const char* what;
    std::function<void(HostileIso&)> spoil;
    // Every case ends in code 8, sector not found; the area tells a directory (2) from file data
    // (3).
    int code, area;
  } cases[] = {
      {"a directory past the end", [&](HostileIso& h) { h.SetExtent("SUB", pastEnd); }, 8, 2},
      {"a file past the end", [&](HostileIso& h) { h.SetExtent("BIG.DAT;1", pastEnd); }, 8, 3},
      {"a file of an absurd size", [](HostileIso& h) { h.SetSize("BIG.DAT;1", 0xFFFFFFF0u); }, 8, 3},
      {"a directory of an absurd size", [](HostileIso& h) { h.SetSize("SUB", 0xFFFFFFF0u); }, 8, 2},
      {"records running past the end of their directory", [](HostileIso& h) { h.SetSize("SUB", 60); }, 8, 2},
      {"a record running over its sector",
       [](HostileIso& h) {
         // The last record of SUB's first sector, made as long as a record can be.
         uint64_t first = uint64_t(h.rec.at("SUB").extent) * 2048, last = 0;
         // rec is sorted by name and not by place, so the last record that starts in the first
         // sector is found by its offset.
         for (auto& [id, r] : h.rec)
           if (id.rfind("SUB/", 0) == 0 && r.offset < first + 2048) last = std::max(last, r.offset);
         // Makes sure that 255 bytes from there really cross the end of the sector; otherwise the
         // case would test nothing.
         ASSERT_GT(last % 2048 + 255, 2048u);
         h.Poke(last, std::string(1, char(255)));
       },
       8, 2},
      {"a record too short for its name",
       [](HostileIso& h) { h.Poke(h.rec.at("SUB/INNER.TXT;1").offset + 32, std::string(1, char(200))); }, 8, 2},
      {"the image cut short inside a file",
       [](HostileIso& h) {
         // BIG.DAT takes five blocks, and the cut falls 4,000 bytes into it, within the second.
         ASSERT_EQ(truncate(h.img.c_str(), off_t(uint64_t(h.rec.at("BIG.DAT;1").extent) * 2048 + 4000)), 0);
       },
       8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each spoiling stays in the file, so every case starts from a new image, with records that
    // match it.
    Build();
    c.spoil(*this);
    Outcome o = ReadAll(img);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.area, c.area);
  }
}

TEST_F(HostileIso, DescriptorsThatCannotBeACdAreUnknownMedia) {
  struct Case {
    const char* what;
    // The volume descriptors start at sector 16. Within the primary one, byte 0 is the type, byte
    // 128 the block size in both byte orders (0x0200 is 512) and byte 156 the first byte of the
    // root's record, which is its length.
    uint64_t at;
    std::string bytes;
  } cases[] = {
      {"a block size of 512", 16 * 2048 + 128, std::string("\x00\x02\x02\x00", 4)},
      {"no primary descriptor", 16 * 2048, std::string(1, char(3))},
      {"a root record too short", 16 * 2048 + 156, std::string(1, char(10))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build();
    Poke(c.at, c.bytes);
    Drive d({img});
    EXPECT_EQ(ChangeDir(d.k.dos, "D:\\"), DosErr::UnknownMedia);
    ASSERT_EQ(d.h.seen.size(), 1u);
    // Code 7 is unknown media; it is raised once and not again for each descriptor or retry.
    EXPECT_EQ(d.h.seen[0].code, 7);
  }
}

TEST_F(HostileIso, ContinuationAreasThatLoopEndQuietly) {
  // README.TXT's system use area gets a continuation entry that points at
  // the record itself, again and again.
  const IsoRecord& r = rec.at("README.TXT;1");
  // The system use area follows the name, after a fill byte when the name's length is even.
  // "README.TXT;1" has 12 characters, so the area starts at 33 + 12 + 1 = 46 bytes into the
  // record.
  uint64_t su = r.offset + 33 + r.id.size() + (r.id.size() % 2 == 0);
  std::string ce = "CE";
  ce += char(28);
  ce += char(1);
  // Block, offset and length of the continuation, eight bytes each, which with the four before
  // make the 28 the entry states. They lead back to this same entry, so a reader that simply
  // followed them would not come to an end.
  ce += Both32(uint32_t(su / 2048)) + Both32(uint32_t(su % 2048)) + Both32(60);
  Poke(su, ce);
  Outcome o = ReadAll(img);
  EXPECT_EQ(o.code, -1);
  EXPECT_EQ(o.entries, 36u);
}

TEST_F(HostileIso, AFileInSeveralExtentsReadsAsOne) {
  // BIG.DAT's record split in two, as images hold files of 4 GiB and more:
  // its first 4,096 bytes, marked "more follows", and a copy of the record
  // for the other 4,904 bytes, which lie in the image two blocks on.
  const IsoRecord& big = rec.at("BIG.DAT;1");
  // Directory records do not cross sectors, so the sector that holds BIG.DAT's record can be
  // rebuilt on its own.
  const uint64_t sector = big.offset - big.offset % 2048;
  std::ifstream in(img, std::ios::binary);
  std::string s(2048, '\0');
  in.seekg(std::streamoff(sector));
  in.read(s.data(), 2048);
  in.close();
  std::string out;
  // The first byte of a record is its length; a zero means that no more records follow in this
  // sector.
  for (size_t pos = 0; pos < s.size() && s[pos] != 0;) {
    std::string r = s.substr(pos, uint8_t(s[pos]));
    if (sector + pos == big.offset) {
      std::string first = r, second = r;
      first.replace(10, 8, Both32(4096));
      // Bit 0x80 of the flags at byte 25 says that the file goes on in the next record, so the
      // second half must follow directly.
      first[25] = char(first[25] | 0x80);
      // 4,096 bytes are two blocks of 2,048, so the rest of the data starts two blocks after the
      // first extent.
      second.replace(2, 8, Both32(big.extent + 2));
      second.replace(10, 8, Both32(9000 - 4096));
      r = first + second;
    }
    out += r;
    // Moves on by the length in the old sector, as r may now hold two records.
    pos += uint8_t(s[pos]);
  }
  // The added record must still fit; the rest of the sector is filled with zeros, which end the
  // list.
  ASSERT_LE(out.size(), 2048u);
  out.resize(2048, '\0');
  Poke(sector, out);
  Outcome o = ReadAll(img);
  EXPECT_EQ(o.code, -1);
  EXPECT_EQ(o.entries, 36u);  // one entry, not two
  EXPECT_EQ(o.bytes.size(), 6u + 9000u + 5u + 30u);
  EXPECT_EQ(o.bytes.find_first_not_of('z', 0), 9000u);  // BIG.DAT comes first, whole
}

TEST_F(HostileIso, MutatedImagesNeverHangOrCrash) {
  std::ifstream in(img, std::ios::binary);
  // Each round changes a new copy of the good image, so damage does not add up over the rounds.
  std::string data((std::istreambuf_iterator<char>(in)), {});
  in.close();
  // The descriptors and directories: the bytes a reader parses.
  std::vector<std::pair<uint64_t, uint64_t>> spans = {{16 * 2048, 3 * 2048},
                                                       {uint64_t(info->rootExtent) * 2048, info->rootSize},
                                                       {uint64_t(rec["SUB"].extent) * 2048, rec["SUB"].size}};
  // A fixed seed, so that a failing round comes back on the next run with the same image.
  std::mt19937 rng(12345);
  const std::string p = t / "mutated.iso";
  for (int round = 0; round < 150; ++round) {
    std::string m = data;
    for (int flips = 0; flips < 8; ++flips) {
      // The span is drawn first and then a byte in it, so the few descriptor sectors are hit as
      // often as a longer directory.
      auto [at, len] = spans[rng() % spans.size()];
      m[at + rng() % len] = char(rng());
    }
    WriteFile(p, m);
    // Whatever it reads, a name is a DOS name, and no file gives more bytes
    // than its size or than the image holds.
    Drive d({p});
    // Refusing the disc is a fair answer to damage; only a crash, a hang or wrong data counts as a
    // failure here.
    if (ChangeDir(d.k.dos, "D:\\") != DosErr::Ok) continue;
    SearchRec r;
    for (int rc = FindFirst(d.k.dos, "*.*", 0x16, r); rc == 0; rc = FindNext(d.k.dos, r)) {
      ASSERT_TRUE(IsValidShortName(r.name) || r.name == "." || r.name == "..") << r.name;
      if (r.attr & 0x10) continue;
      auto f = OpenByteFile(d.k.dos, r.name);
      if (!f) continue;
      int64_t n = 0;
      while (n <= f->Size() && f->ReadByte() >= 0) ++n;
      // The loop above may read one byte more than the size, so a file that gives too much ends
      // with n at Size() + 1 and fails here, while an endless one still stops.
      EXPECT_LE(n, f->Size());
      EXPECT_LE(uint64_t(n), m.size());
    }
  }
}

}  // namespace
