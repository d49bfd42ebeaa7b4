// read --hash: the hashes a database catalog keeps are those xxhsum -H2 and
// sha256sum print for the same files; a text catalog refuses --hash; an
// audit with --content tells a file whose content changed under the same
// size and time by its hash.
#include <cstdlib>
#include <fstream>
#include <string>

#include "catalog/facts.h"
#include "catalog/store.h"
#include "commands/commands_test.h"
#include "commands/session.h"
#include "digest/digest.h"
#include "support/datahome.h"
#include "support/tool_digests.h"

namespace {

// A fatal assertion returns from this helper alone, so a test body that calls it runs on after a
// failed command. Called from SetUp, the failure makes GoogleTest skip the body.
void Sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

struct Hashes : ::testing::Test {
  TempDir dir;
  DataHome data;
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    dir.Enter();
    // The JPG is random on every run, so no digest can be written down as a constant and the
    // expected ones have to come from the tools. The empty file covers hashing zero bytes.
    Sh("mkdir -p stick && head -c 300000 /dev/urandom > stick/IMG_0001.JPG && echo notes > 'stick/Notes 2020.txt'"
       " && : > stick/empty");
  }
};

}  // namespace

TEST_F(Hashes, ATextCatalogRefusesThem) {
  // Without --catalog the run falls to CATALOG.CAT in the current folder, which SetUp made the
  // temporary one.
  CommandResult r = RunKivol({"read", "stick", "--hash"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("a text catalog keeps no hashes: kivol convert CATALOG.CAT NAME.KDB"), std::string::npos)
      << r.err;
  EXPECT_FALSE(std::ifstream(dir / "CATALOG.CAT").good());  // nothing written
  // Here the catalog could keep hashes, so it is the algorithm md5 that gets the run refused.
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
  // Three levels: volumes, their directories, then entries. Stick has no subfolder, so each entry
  // is a file; a folder added there would need skipping by kAttrDirectory, as it has no line in
  // the tools' output.
  for (CatEntryPtr vol = k.cat.Root->FirstChild; vol; vol = vol->Next)
    for (CatEntryPtr node = vol->FirstChild; node; node = node->Next)
      for (CatEntryPtr e = node->FirstChild; e; e = e->Next) {
        const EntryFacts* f = FactsOf(k.cat, e);
        ASSERT_TRUE(f);
        SCOPED_TRACE(f->name);
        // The checks go by position: the bare --hash gives xxh128 first, --hash=sha256 the second.
        // Digests are kept as bytes, hence HexOf before comparing with the printed text.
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
  // The hash stored here is what the later --content audit compares with. The edit then turns
  // "notes" into "Notes", still 6 bytes, and touch -r puts the old time back.
  ASSERT_EQ(RunKivol({"read", "stick", "--hash", "--catalog", "X.KDB"}).code, 0);
  // One byte changed, the size and the time kept.
  Sh("cp -p 'stick/Notes 2020.txt' ref && printf 'N' | dd of='stick/Notes 2020.txt' bs=1 count=1 conv=notrunc"
     " status=none && touch -r ref 'stick/Notes 2020.txt'");
  CommandResult r = RunKivol({"audit", "stick", "--catalog", "X.KDB"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;  // the size and the time say nothing
  r = RunKivol({"audit", "stick", "--content", "--catalog", "X.KDB"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.out.find("changed\tNotes 2020.txt\t"), std::string::npos) << r.out;
  // Neither size nor time may be named as a difference, which leaves the hash as the reason for
  // the row.
  EXPECT_EQ(r.out.find("size "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("time "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\txxh128 "), std::string::npos) << r.out;
}
