// import: the listings rclone, ncdu and gdu make of a folder, made here by
// the tools themselves, give the volume read gives of that folder, byte for
// byte, and in a database catalog the facts read gives too, with the hashes
// of rclone, sha256sum and b3sum equal to the tools' own; malformed listings
// add nothing; the clash rule, --update and --new as read has them; a hash
// list is refused by a text catalog.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <memory>
#include <vector>

#include "catalog/facts.h"
#include "catalog/store.h"
#include "commands/commands_test.h"


namespace {

uint16_t DosDateOf(int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// One thing of the folder. Folders come after what they hold and are newer
// than all of it, so that gdu (which dates a folder by the newest time in
// it) dates them as the folder itself is dated.
struct Made {
  std::string path;
  enum Kind { File, Dir, Sparse, Dangling } kind;
  std::string content;
  time_t mtime;
};

constexpr uint64_t kSparseSize = 5ull << 30;  // beyond 32 bits; never read by the tests

// 2001-02-03 20:30 UTC is already the 4th in the zone the tests run in
// (nine hours east), so a date in UTC shows.
constexpr time_t kLateEvening = 981232200;

std::vector<Made> Tree(bool sparse) {
  std::vector<Made> t = {
      {"README.TXT", Made::File, "hello\n", kLateEvening},
      {"A long name.doc", Made::File, std::string(3000, 'x'), 645451200},
      {".profile", Made::File, "hidden\n", 700000000},
      {"\xC3\x9Cn\xC3\xAF c\xC3\xB6" "d\xC3\xA9 \xE2\x98\x83.txt", Made::File, "abc", 800000000},
      {"one, two.txt", Made::File, "comma", 900000000},
      {"sub/DATA.BIN", Made::File, std::string(70000, 'd'), 1000000000},
      {"sub/deep/x.c", Made::File, "int x;\n", 1100000000},
      // Neither a file nor a folder: read leaves it out, and so does import.
      {"sub/deep/gone", Made::Dangling, "nowhere", 1150000000},
      {"sub/deep", Made::Dir, "", 1200000000},
      {"sub", Made::Dir, "", 1300000000},
      {"empty", Made::Dir, "", 1400000000},
  };
  if (sparse) t.push_back({"big.bin", Made::Sparse, "", 1500000000});
  return t;
}

void MakeFolder(const std::string& root, bool sparse) {
  ASSERT_EQ(std::system(("mkdir -p " + Quote(root + "/sub/deep") + " " + Quote(root + "/empty")).c_str()), 0);
  for (const Made& m : Tree(sparse)) {
    const std::string p = root + "/" + m.path;
    if (m.kind == Made::File) WriteBytes(p, m.content);
    if (m.kind == Made::Sparse) {
      const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSparseSize)), 0);
      ::close(fd);
    }
    if (m.kind == Made::Dangling) {
      ASSERT_EQ(::symlink(m.content.c_str(), p.c_str()), 0);
    }
    const timespec times[2] = {{m.mtime, 0}, {m.mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << m.path;
  }
}

struct Import : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);  // no defaults file of the user's
    setenv("TZ", "JST-9", 1);
    tzset();
    dir.Enter();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

// How each tool lists the folder, FILE the listing it writes, DIR the folder.
struct Tool {
  const char* name;
  const char* format;
  const char* command;
  bool sparse;  // the folder has a sparse file (rclone's --hash would read all of it)
};
const Tool kTools[] = {
    {"rclone", "rclone", "RCLONE_CONFIG=/dev/null rclone lsjson -R --hash DIR >FILE", false},
    {"ncdu", "ncdu", "ncdu -q -e -o FILE DIR", true},
    {"gdu", "ncdu", "gdu -n -p -o FILE DIR", true},
};

bool MakeListing(const Tool& t, const std::string& folder, const std::string& file) {
  std::string cmd = t.command;
  cmd.replace(cmd.find("FILE"), 4, Quote(file));
  cmd.replace(cmd.find("DIR"), 3, Quote(folder));
  return std::system((cmd + " 2>/dev/null").c_str()) == 0;
}

// A catalog file read into k as a command reads it (its facts loaded from
// the file on demand).
void Load(Kivol& k, const std::string& file) {
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  std::unique_ptr<CatalogSource> src = OpenCatalogFile(file);
  ASSERT_TRUE(src);
  src->Read(k.cat, k.heap, Quiet());
  ASSERT_FALSE(k.cat.CatalogIOError);
}

// The digest of a file's bytes by the tool reading them from standard input,
// as bytes.
std::string DigestOf(const std::string& tool, const std::string& file) {
  const std::string out = "digest.txt";
  if (std::system((tool + " <" + Quote(file) + " >" + out + " 2>/dev/null").c_str()) != 0) return "(failed)";
  const std::string hex = ReadBytes(out).substr(0, ReadBytes(out).find(' '));
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

const ContentHash* HashNamed(const EntryFacts& f, const std::string& algorithm) {
  for (const ContentHash& h : f.hashes)
    if (h.algorithm == algorithm) return &h;
  return nullptr;
}


}  // namespace

TEST_F(Import, EachToolsListingGivesTheVolumeReadGivesOfTheFolder) {
  int ran = 0;
  for (const Tool& t : kTools) {
    SCOPED_TRACE(t.name);
    if (!Have(t.name)) continue;
    ++ran;
    const std::string folder = dir / (std::string("vol-") + t.name);
    MakeFolder(folder, t.sparse);
    const std::string listing = dir / (std::string(t.name) + ".json");
    ASSERT_TRUE(MakeListing(t, folder, listing));
    for (bool longNames : {false, true}) {
      SCOPED_TRACE(longNames ? "--long-names" : "8.3 names alone");
      std::vector<std::string> program;
      if (longNames) program.push_back("--long-names");
      std::vector<std::string> read = program, imported = program;
      read.insert(read.end(), {"read", folder, "--as", "vol", "--catalog", "READ.CAT"});
      imported.insert(imported.end(), {"import", t.format, listing, "--as", "vol", "--catalog", "IMPORT.CAT"});
      std::remove("READ.CAT");
      std::remove("IMPORT.CAT");
      const CommandResult r = RunKivol(read), i = RunKivol(imported);
      ASSERT_EQ(r.code, 0) << r.err;
      ASSERT_EQ(i.code, 0) << i.err;
      EXPECT_EQ(i.out, r.out);
      EXPECT_EQ(i.err, "kivol import: a new catalog file IMPORT.CAT\n");
      const std::string want = ReadBytes("READ.CAT"), got = ReadBytes("IMPORT.CAT");
      EXPECT_EQ(got, want);
      // What the comparison rests on: the sparse file's size past 32 bits,
      // the real names as comments, the date of the zone's own day.
      EXPECT_EQ(want.find("5368709120") != std::string::npos, t.sparse) << want;
      EXPECT_EQ(want.find("A long name.doc") != std::string::npos, longNames) << want;
      Kivol k;
      ReadFromBytes(k, dir, got);
      const CatEntryPtr top = FindDirectory(k.cat, "VOL:");
      ASSERT_TRUE(top);
      const CatEntryPtr readme = FindChild("README.TXT", top);
      ASSERT_TRUE(readme);
      EXPECT_EQ(static_cast<uint16_t>(readme->Date), DosDateOf(2001, 2, 4));
    }
  }
  if (ran == 0) GTEST_SKIP() << "none of rclone, ncdu and gdu is installed (scripts/deps.sh test)";
}

TEST_F(Import, NcduWithoutTimesGivesNoDates) {
  if (!Have("ncdu")) GTEST_SKIP() << "ncdu is not installed (scripts/deps.sh test)";
  MakeFolder(dir / "vol", false);
  ASSERT_EQ(std::system("ncdu -q -o plain.json vol 2>/dev/null"), 0);
  const CommandResult r = RunKivol({"import", "ncdu", "plain.json", "--as", "vol"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "VOL: 7 files, 4 directories, 73028 bytes\n");
  Kivol k;
  ReadFromBytes(k, dir, ReadBytes("CATALOG.CAT"));
  for (CatEntryPtr node = FindChild("VOL:", k.cat.Root)->FirstChild; node; node = node->Next)
    for (CatEntryPtr e = node->FirstChild; e; e = e->Next) EXPECT_EQ(e->Date, 0) << e->Name.sv();
}

TEST_F(Import, FromStandardInput) {
  if (!Have("ncdu")) GTEST_SKIP() << "ncdu is not installed (scripts/deps.sh test)";
  MakeFolder(dir / "vol", false);
  ASSERT_EQ(std::system("ncdu -q -e -o export.json vol 2>/dev/null"), 0);
  ASSERT_EQ(RunKivol({"read", "vol", "--catalog", "READ.CAT"}).code, 0);
  const int saved = ::dup(0);
  const int in = ::open("export.json", O_RDONLY);
  ASSERT_GE(in, 0);
  ::dup2(in, 0);
  ::close(in);
  const CommandResult r = RunKivol({"import", "ncdu", "-", "--as", "vol", "--catalog", "IMPORT.CAT"});
  ::dup2(saved, 0);
  ::close(saved);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadBytes("IMPORT.CAT"), ReadBytes("READ.CAT"));
}

TEST_F(Import, AMalformedListingAddsNothing) {
  const std::string head = "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\"},\n[{\"name\":\"/x\"},\n";
  struct Case {
    const char* format;
    std::string text;
    std::string line, reason;  // as standard error says them
  } cases[] = {
      {"ncdu", head + "{\"name\":\"a\",\"asize\":1},\n{\"name\":\"b\",\"as", "line 4, column 13",
       "a string that never closes"},
      {"gdu", head + "{\"name\":\"a\"},\n[{\"name\":\"a\"}]]]", "line 4", "the name \"a\" twice in one folder"},
      {"ncdu", "[2,0,{},\n[{\"name\":\"/x\"}]]", "line 1", "an export of major version 2"},
      {"rclone", "[\n{\"Path\":\"a\",\"IsDir\":false},\n{\"Path\":\"../b\",\"IsDir\":false}\n]\n", "line 3",
       "a path leading out of the listed folder"},
      {"rclone", "[\n{\"Path\":\"a\",\"IsDir\":false,\"ModTime\":\"yesterday\"}\n]\n", "line 2",
       "\"ModTime\" is not an RFC 3339 time"},
  };
  const std::string sample = WriteSample(dir);
  const std::string before = ReadBytes(sample);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteBytes("bad.json", c.text);
    for (const char* catalog : {"CATALOG.CAT", "NEW.CAT"}) {
      const CommandResult r = RunKivol({"import", c.format, "bad.json", "--as", "x", "--catalog", catalog});
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("kivol import: bad.json: " + c.line, 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("the listing is refused: nothing is added to the catalog"), std::string::npos);
    }
    EXPECT_EQ(ReadBytes(sample), before);
    EXPECT_NE(access("NEW.CAT", F_OK), 0);  // no catalog made for it
  }
}

TEST_F(Import, TheCommandLineAndTheCatalogsThatCannotTakeIt) {
  if (!Have("ncdu")) GTEST_SKIP() << "ncdu is not installed (scripts/deps.sh test)";
  MakeFolder(dir / "vol", false);
  ASSERT_EQ(std::system("ncdu -q -e -o export.json vol 2>/dev/null"), 0);
  WriteBytes("sums.txt", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  README.TXT\n");
  const std::string sample = WriteSample(dir);
  const std::string before = ReadBytes(sample);
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"import", "du", "export.json", "--as", "x"}, "no listing format 'du' (rclone, ncdu, gdu or hashes)"},
      {{"import", "ncdu", "export.json"}, "--as NAME names the volume (a listing has no label)"},
      {{"import", "ncdu", "export.json", "--as", ""}, "--as needs a volume name"},
      {{"import", "ncdu", "export.json", "--as", "x", "--update", "--new"}, "--update and --new exclude each other"},
      {{"import", "ncdu", "export.json", "--as", "x", "--algorithm", "md5"}, "--algorithm is for a hash list"},
      {{"import", "hashes", "sums.txt", "--as", "DISK7", "--algorithm", "sha 256"}, "--algorithm needs the name of a digest"},
      {{"import", "hashes", "sums.txt", "--as", "DISK7", "--update"}, "--update and --new are for the listings that add"},
      {{"import", "ncdu", "missing.json", "--as", "x"}, "cannot read the listing missing.json: No such file or directory"},
      {{"import", "ncdu"}, "missing argument: kivol import rclone|ncdu|gdu|hashes FILE|- --as NAME"},
      // A text catalog keeps no hashes: the way to a catalog that does.
      {{"import", "hashes", "sums.txt", "--as", "DISK7"},
       "the catalog file CATALOG.CAT is a text catalog, which keeps no hashes: kivol convert CATALOG.CAT NAME.KDB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandResult r = RunKivol(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(sample), before);
  }
}

TEST_F(Import, ANameInTheCatalogAlready) {
  if (!Have("ncdu")) GTEST_SKIP() << "ncdu is not installed (scripts/deps.sh test)";
  MakeFolder(dir / "vol", false);
  ASSERT_EQ(std::system("ncdu -q -e -o first.json vol 2>/dev/null"), 0);
  ASSERT_EQ(RunKivol({"import", "ncdu", "first.json", "--as", "vol"}).code, 0);
  {  // a comment of the user's on a file of the volume
    Kivol k;
    ReadFromBytes(k, dir, ReadBytes("CATALOG.CAT"));
    CatEntryPtr node = FindDirectory(k.cat, "VOL:\\SUB");
    ASSERT_TRUE(node);
    SetComment(k.heap, *FindChild("DATA.BIN", node), "keep me");
    ASSERT_TRUE(WriteCatalogFile(dir / "CATALOG.CAT", k.cat, *k.dos.files));
  }
  const std::string before = ReadBytes("CATALOG.CAT");
  const CommandResult again = RunKivol({"import", "ncdu", "first.json", "--as", "vol"});
  EXPECT_EQ(again.code, 2);
  EXPECT_NE(again.err.find("volume VOL: is in the catalog already"), std::string::npos) << again.err;
  EXPECT_EQ(ReadBytes("CATALOG.CAT"), before);

  // The folder changed since: --update takes the new listing and keeps the
  // comment; --new adds it beside under the next free name.
  WriteBytes(dir / "vol/sub/NEW.TXT", "new\n");
  ASSERT_EQ(std::system("ncdu -q -e -o second.json vol 2>/dev/null"), 0);
  EXPECT_EQ(RunKivol({"import", "ncdu", "second.json", "--as", "vol", "--update"}).out,
            "VOL: 8 files, 4 directories, 73032 bytes\n");
  EXPECT_EQ(RunKivol({"import", "ncdu", "second.json", "--as", "vol", "--new"}).out,
            "DISK1: 8 files, 4 directories, 73032 bytes\n");
  EXPECT_EQ(Paths(RunKivol({"find", "--type", "volume"}).out), (std::vector<std::string>{"DISK1:", "VOL:"}));
  EXPECT_EQ(Paths(RunKivol({"find", "--comment", "keep"}).out), (std::vector<std::string>{"VOL:\\SUB\\DATA.BIN"}));
  EXPECT_EQ(Paths(RunKivol({"find", "--name", "NEW.TXT"}).out),
            (std::vector<std::string>{"DISK1:\\SUB\\NEW.TXT", "VOL:\\SUB\\NEW.TXT"}));
}

TEST_F(Import, ADatabaseCatalogKeepsTheListingsRealNamesSizesTimesAndHashes) {
  if (!CatalogKeepsFacts(dir / "IMPORT.KDB")) GTEST_SKIP() << "no store of database catalogs in this build";
  int ran = 0;
  for (const Tool& t : kTools) {
    SCOPED_TRACE(t.name);
    if (!Have(t.name)) continue;
    ++ran;
    const std::string folder = dir / (std::string("vol-") + t.name);
    MakeFolder(folder, t.sparse);
    const std::string listing = dir / (std::string(t.name) + ".json");
    ASSERT_TRUE(MakeListing(t, folder, listing));
    std::remove("READ.KDB");
    std::remove("IMPORT.KDB");
    ASSERT_EQ(RunKivol({"read", folder, "--as", "vol", "--catalog", "READ.KDB"}).code, 0);
    const CommandResult i = RunKivol({"import", t.format, listing, "--as", "vol", "--catalog", "IMPORT.KDB"});
    ASSERT_EQ(i.code, 0) << i.err;
    // The digests of every file but the sparse one (which they would read
    // whole), by sha256sum and b3sum run in the folder, given to the volume.
    for (const char* tool : {"sha256sum", "b3sum"}) {
      if (!Have(tool)) continue;
      const std::string sums = dir / (std::string(tool) + ".txt");
      ASSERT_EQ(std::system(("cd " + Quote(folder) + " && find . -type f ! -name big.bin -exec " + tool + " {} + >" +
                             Quote(sums)).c_str()),
                0);
      std::vector<std::string> args = {"import", "hashes", sums, "--as", "vol", "--catalog", "IMPORT.KDB"};
      if (std::string(tool) == "b3sum") args.insert(args.end(), {"--algorithm", "blake3"});
      const CommandResult h = RunKivol(args);
      EXPECT_EQ(h.code, 0) << h.err;
      EXPECT_EQ(h.out, "VOL: 7 files given hashes\n");
      EXPECT_EQ(h.err, "");
    }
    Kivol read, imported;
    Load(read, dir / "READ.KDB");
    Load(imported, dir / "IMPORT.KDB");
    // Entry by entry, the tree as read gives it and the facts too; the
    // hashes the tools' own.
    const CatEntryPtr rv = FindChild("VOL:", read.cat.Root), iv = FindChild("VOL:", imported.cat.Root);
    ASSERT_TRUE(rv && iv);
    size_t files = 0;
    CatEntryPtr rn = rv->FirstChild, in = iv->FirstChild;
    for (; rn && in; rn = rn->Next, in = in->Next) {
      const EntryFacts *rf = FactsOf(read.cat, rn), *inf = FactsOf(imported.cat, in);
      ASSERT_TRUE(rf && inf);
      SCOPED_TRACE(rf->name);
      EXPECT_EQ(CommentText(*in), CommentText(*rn));
      EXPECT_EQ(inf->name, rf->name);
      CatEntryPtr r = rn->FirstChild, e = in->FirstChild;
      for (; r && e; r = r->Next, e = e->Next) {
        EXPECT_EQ(e->Name.sv(), r->Name.sv());
        EXPECT_EQ(e->Attr, r->Attr);
        EXPECT_EQ(e->Size, r->Size);
        EXPECT_EQ(e->Date, r->Date);
        const EntryFacts *ef = FactsOf(imported.cat, e), *want = FactsOf(read.cat, r);
        ASSERT_TRUE(ef && want);
        EXPECT_EQ(ef->kind, want->kind);
        EXPECT_EQ(ef->name, want->name);
        EXPECT_EQ(ef->size, want->size);
        EXPECT_EQ(ef->mtime, want->mtime);
        if (e->Attr & kAttrDirectory) continue;
        ++files;
        const std::string file = folder + "/" + (inf->name.empty() ? "" : inf->name + "/") + ef->name;
        std::vector<std::pair<std::string, std::string>> hashes;  // algorithm, the tool of it
        if (ef->name != "big.bin") hashes = {{"sha256", "sha256sum"}, {"blake3", "b3sum"}};
        if (std::string(t.name) == "rclone") hashes.insert(hashes.end(), {{"md5", "md5sum"}, {"sha1", "sha1sum"}});
        for (const auto& [algorithm, tool] : hashes) {
          const ContentHash* h = HashNamed(*ef, algorithm);
          ASSERT_NE(h, nullptr) << ef->name << " has no " << algorithm;
          EXPECT_EQ(h->digest, DigestOf(tool, file)) << ef->name << " " << algorithm;
        }
        if (hashes.empty()) {
          EXPECT_TRUE(ef->hashes.empty());
        }
      }
      EXPECT_FALSE(r || e) << "another number of entries";
    }
    EXPECT_FALSE(rn || in) << "another number of directories";
    EXPECT_EQ(files, t.sparse ? 8u : 7u);
  }
  if (ran == 0) GTEST_SKIP() << "none of rclone, ncdu and gdu is installed (scripts/deps.sh test)";
}

TEST_F(Import, AHashListNamesTheFilesItCannotGiveDigestsTo) {
  if (!CatalogKeepsFacts(dir / "DISKS.KDB")) GTEST_SKIP() << "no store of database catalogs in this build";
  MakeFolder(dir / "vol", false);
  ASSERT_EQ(RunKivol({"read", "vol", "--catalog", "DISKS.KDB"}).code, 0);
  const std::string before = ReadBytes("DISKS.KDB");
  std::string lines;
  for (int i = 0; i < 7; ++i) lines += std::string(64, 'a') + "  gone/file" + std::to_string(i) + "\n";
  struct Case {
    std::string list;
    int code;
    std::string out;
    std::vector<std::string> said;
  } cases[] = {
      // No file of the list on the volume: nothing written.
      {lines, 2, "", {"VOL: has no file gone/file0", "VOL: has no file gone/file4",
                      "and 2 more paths that name no file of VOL:", "no file of the list is on volume VOL:"}},
      // A malformed list: its lines and reasons, nothing written.
      {std::string(64, 'a') + "  README.TXT\nnot a digest  x\n" + std::string(63, 'b') + "  sub/DATA.BIN\n", 2, "",
       {"list.txt: line 2: not a line of digest and path", "list.txt: line 3: a digest that is not hexadecimal digits",
        "the listing is refused: nothing is added to the catalog"}},
      // hashdeep's sizes: a file of another size has changed since.
      {"%%%% HASHDEEP-1.0\n%%%% size,sha256,filename\n## \n6," + std::string(64, 'b') + ",./README.TXT\n" +
           "9," + std::string(64, 'c') + ",./sub/DATA.BIN\n",
       0, "VOL: 1 files given hashes\n", {"1 files of another size than the list gives keep the hashes they had"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    WriteBytes("list.txt", c.list);
    const CommandResult r = RunKivol({"import", "hashes", "list.txt", "--as", "vol", "--catalog", "DISKS.KDB"});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    for (const std::string& s : c.said) EXPECT_NE(r.err.find("kivol import: " + s), std::string::npos) << r.err;
    if (c.code != 0) {
      EXPECT_EQ(ReadBytes("DISKS.KDB"), before);
    }
  }
  const CommandResult none = RunKivol({"import", "hashes", "list.txt", "--as", "other", "--catalog", "DISKS.KDB"});
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("no volume OTHER: in the catalog file DISKS.KDB"), std::string::npos) << none.err;
  const CommandResult missing = RunKivol({"import", "hashes", "list.txt", "--as", "vol", "--catalog", "NONE.KDB"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("cannot open the catalog file NONE.KDB"), std::string::npos) << missing.err;
  EXPECT_NE(access("NONE.KDB", F_OK), 0);
}
