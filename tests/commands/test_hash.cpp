// read --hash: the hashes a database catalog keeps are those xxhsum -H2 and
// sha256sum print for the same files; a text catalog refuses --hash; an
// audit with --content tells a file whose content changed under the same
// size and time by its hash; export gives each file's hashes and what
// identifies each volume's medium.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "catalog/facts.h"
#include "catalog/store.h"
#include "commands/commands_test.h"
#include "commands/session.h"
#include "digest/digest.h"
#include "dos/dos.h"
#include "support/datahome.h"
#include "support/tool_digests.h"

namespace {

void Sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

struct Hashes : ::testing::Test {
  TempDir dir;
  DataHome data;
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    dir.Enter();
    Sh("mkdir -p stick && head -c 300000 /dev/urandom > stick/IMG_0001.JPG && echo notes > 'stick/Notes 2020.txt'"
       " && : > stick/empty");
  }
};

}  // namespace

TEST_F(Hashes, ATextCatalogRefusesThem) {
  CommandResult r = RunKivol({"read", "stick", "--hash"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("a text catalog keeps no hashes: kivol convert CATALOG.CAT NAME.KDB"), std::string::npos)
      << r.err;
  EXPECT_FALSE(std::ifstream(dir / "CATALOG.CAT").good());  // nothing written
  EXPECT_EQ(RunKivol({"read", "stick", "--hash=md5", "--catalog", "X.KDB"}).code, 2);
}

TEST_F(Hashes, ADatabaseCatalogKeepsWhatTheToolsPrint) {
  if (!CatalogKeepsFacts(dir / "X.KDB")) GTEST_SKIP() << "this build has no database catalogs";
  if (std::system("command -v xxhsum >/dev/null && command -v sha256sum >/dev/null") != 0)
    GTEST_SKIP() << "xxhsum and sha256sum are needed";
  CommandResult r = RunKivol({"read", "stick", "--hash", "--hash=sha256", "--catalog", "X.KDB"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto xxh = ToolDigests("xxhsum -H2", dir / "stick"), sha = ToolDigests("sha256sum", dir / "stick");
  ASSERT_EQ(xxh.size(), 3u);
  Kivol k;
  CommandLine cl;
  CommandIo io{stdout, stderr};
  k.cat.CatalogFileName = "X.KDB";
  Session s(k, cl, io);
  k.cat.CatalogFileName = "X.KDB";
  ASSERT_EQ(LoadCatalog(s), LoadResult::Loaded);
  size_t files = 0;
  for (CatEntryPtr vol = k.cat.Root->FirstChild; vol; vol = vol->Next)
    for (CatEntryPtr node = vol->FirstChild; node; node = node->Next)
      for (CatEntryPtr e = node->FirstChild; e; e = e->Next) {
        const EntryFacts* f = FactsOf(k.cat, e);
        ASSERT_TRUE(f);
        SCOPED_TRACE(f->name);
        ASSERT_EQ(f->hashes.size(), 2u);
        EXPECT_EQ(f->hashes[0].algorithm, "xxh128");
        EXPECT_EQ(HexOf(f->hashes[0].digest), xxh.at(f->name));
        EXPECT_EQ(f->hashes[1].algorithm, "sha256");
        EXPECT_EQ(HexOf(f->hashes[1].digest), sha.at(f->name));
        ++files;
      }
  EXPECT_EQ(files, 3u);
}

TEST_F(Hashes, AuditWithContentTellsAChangeByItsHash) {
  if (!CatalogKeepsFacts(dir / "X.KDB")) GTEST_SKIP() << "this build has no database catalogs";
  ASSERT_EQ(RunKivol({"read", "stick", "--hash", "--catalog", "X.KDB"}).code, 0);
  // One byte changed, the size and the time kept.
  Sh("cp -p 'stick/Notes 2020.txt' ref && printf 'N' | dd of='stick/Notes 2020.txt' bs=1 count=1 conv=notrunc"
     " status=none && touch -r ref 'stick/Notes 2020.txt'");
  CommandResult r = RunKivol({"audit", "stick", "--catalog", "X.KDB"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;  // the size and the time say nothing
  r = RunKivol({"audit", "stick", "--content", "--catalog", "X.KDB"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.out.find("changed\tNotes 2020.txt\t"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("size "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("time "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\txxh128 "), std::string::npos) << r.out;
}

namespace {

// The records of a CSV export without quoted fields, by the header's names.
std::vector<std::map<std::string, std::string>> CsvRecords(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  for (size_t from = 0; from < csv.size();) {
    const size_t end = csv.find("\r\n", from);
    const std::string line = csv.substr(from, end - from);
    from = end == std::string::npos ? csv.size() : end + 2;
    rows.emplace_back();
    for (size_t f = 0;;) {
      const size_t comma = line.find(',', f);
      rows.back().push_back(line.substr(f, comma - f));
      if (comma == std::string::npos) break;
      f = comma + 1;
    }
  }
  std::vector<std::map<std::string, std::string>> records;
  for (size_t r = 1; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].size(), rows[0].size()) << r;
    records.emplace_back();
    for (size_t c = 0; c < rows[r].size() && c < rows[0].size(); ++c) records.back()[rows[0][c]] = rows[r][c];
  }
  return records;
}

}  // namespace

TEST_F(Hashes, ExportGivesEachFilesHashesAndWhatIdentifiesEachMedium) {
  if (!CatalogKeepsFacts(dir / "X.KDB")) GTEST_SKIP() << "this build has no database catalogs";
  if (std::system("for t in xxhsum sha256sum mkfs.fat mcopy mlabel xorriso; do command -v $t >/dev/null || exit 1;"
                  " done") != 0)
    GTEST_SKIP() << "xxhsum, sha256sum, dosfstools, mtools and xorriso are needed";
  // A FAT image and a CD image made by the tools, and the folder itself;
  // each read with other hashes.
  Sh("mkdir -p fat cd && echo note > fat/NOTE.TXT && head -c 9000 /dev/urandom > 'fat/Long name.bin'"
     " && echo cd > cd/A.TXT && head -c 20000 /dev/urandom > 'cd/b file.dat'");
  Sh("mkfs.fat -C -i 1A2B3C4D fat.img 1440 >/dev/null && MTOOLS_SKIP_CHECK=1 mlabel -i fat.img ::CAMERA"
     " && MTOOLS_SKIP_CHECK=1 mcopy -i fat.img fat/NOTE.TXT 'fat/Long name.bin' ::");
  Sh("xorriso -no_rc -outdev cd.iso -volid FOTOS_2024 -volset_id HOLIDAYS -volume_date c 2024050110203000"
     " -map cd / >/dev/null 2>&1");
  struct stat st {};
  ASSERT_EQ(stat((dir / "stick").c_str(), &st), 0);
  struct Case {
    std::vector<std::string> read;  // after "read"
    std::string volume, folder;     // the folder its files came from
    bool xxh128, sha256;
    std::map<std::string, std::string> identity;
  } cases[] = {
      {{"A:", "--hash"}, "CAMERA", "fat", true, false,
       {{"medium", "fat"}, {"serial", "1A2B-3C4D"}, {"label", "CAMERA"}, {"volset", ""}, {"created", ""}}},
      {{"E:", "--hash=sha256"}, "FOTOS_2024", "cd", false, true,
       {{"medium", "cd"}, {"serial", ""}, {"label", "FOTOS_2024"}, {"volset", "HOLIDAYS"},
        {"created", "2024-05-01T10:20:30Z"}}},
      {{"stick", "--hash", "--hash=sha256"}, "STICK", "stick", true, true,
       {{"medium", "dir"}, {"label", ""}, {"volset", ""}, {"created", ""}, {"fstype", ""}}},
  };
  for (const Case& c : cases) {
    Kivol k;
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'A', {(dir / "fat.img")}, err)) << err;
    ASSERT_TRUE(MapDrive(k.dos, 'E', {(dir / "cd.iso")}, err)) << err;
    std::vector<std::string> args{"read"};
    args.insert(args.end(), c.read.begin(), c.read.end());
    args.insert(args.end(), {"--catalog", "X.KDB"});
    CommandResult r = RunKivol(k, args);
    ASSERT_EQ(r.code, 0) << c.volume << r.err;
  }
  const CommandResult csv = RunKivol({"export", "--catalog", "X.KDB"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
            "volume,path,name,kind,attr,size,date,comment,realname,realpath,time,"
            "xxh128,sha256,medium,serial,label,volset,created,fstype");
  const auto records = CsvRecords(csv.out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    const auto xxh = ToolDigests("xxhsum -H2", dir / c.folder), sha = ToolDigests("sha256sum", dir / c.folder);
    size_t volumes = 0, files = 0;
    for (const auto& rec : records) {
      if (rec.at("volume") != c.volume) continue;
      if (rec.at("kind") == "volume") {
        ++volumes;
        for (const auto& [field, value] : c.identity) EXPECT_EQ(rec.at(field), value) << field;
        EXPECT_EQ(rec.at("xxh128"), "");
        continue;
      }
      SCOPED_TRACE(rec.at("realname"));
      ++files;
      EXPECT_EQ(rec.at("xxh128"), c.xxh128 ? xxh.at(rec.at("realname")) : "");
      EXPECT_EQ(rec.at("sha256"), c.sha256 ? sha.at(rec.at("realname")) : "");
      EXPECT_EQ(rec.at("medium"), "");
    }
    EXPECT_EQ(volumes, 1u);
    EXPECT_EQ(files, xxh.size());
  }
  // The host folder's medium: its device and inode, then its birth time.
  const std::string dirSerial = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":";
  for (const auto& rec : records) {
    if (rec.at("kind") == "volume" && rec.at("volume") == "STICK") {
      EXPECT_EQ(rec.at("serial").rfind(dirSerial, 0), 0u) << rec.at("serial");
    }
  }

  // JSON and JSON lines carry the same fields, null where there is none.
  const std::string note = ToolDigests("xxhsum -H2", dir / "fat").at("NOTE.TXT");
  for (const char* format : {"json", "jsonl"}) {
    SCOPED_TRACE(format);
    const CommandResult j = RunKivol({"export", "--format", format, "--catalog", "X.KDB"});
    ASSERT_EQ(j.code, 0) << j.err;
    EXPECT_NE(j.out.find("\"realname\":\"NOTE.TXT\",\"realpath\":\"/\",\"time\":"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"xxh128\":\"" + note + "\",\"sha256\":null,\"medium\":null"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"medium\":\"fat\",\"serial\":\"1A2B-3C4D\",\"label\":\"CAMERA\",\"volset\":null,"
                         "\"created\":null,\"fstype\":null}"),
              std::string::npos)
        << j.out;
  }
}
