// The commands on a database catalog: read keeps real names, times and
// exact sizes; find answers from the file what the find in memory answers;
// convert, volumes, export and duplicates; runs in parallel and a run
// killed in the middle of its write.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/db_util.h"
#include "commands/commands_test.h"
#include "commands/found.h"
#include "commands/session.h"

namespace {

void Sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// A folder of the names people keep: German, Greek, Japanese, emoji, a
// path of 300 characters, a file beyond 4 GiB, copies, a zip with folders.
void MakePhotos(const std::string& p) {
  const std::string deep = p + "/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
  Sh("mkdir -p '" + p + "/東京旅行 2020' '" + p + "/Dokumente/Steuer' '" + deep + "'");
  WriteBytes(p + "/東京旅行 2020/桜の花_00.jpg", std::string(2000, 'j'));
  WriteBytes(p + "/東京旅行 2020/IMG_0001.JPG", std::string(3000, 'j'));
  WriteBytes(p + "/東京旅行 2020/IMG_0002.JPG", std::string(4000, 'j'));
  WriteBytes(p + "/Dokumente/Rechnung Januar 2019.pdf", "jan");
  WriteBytes(p + "/Dokumente/Rechnung Februar 2019.pdf", "feb");
  WriteBytes(p + "/Dokumente/Übersicht Konten.xlsx", std::string(10, 'x'));
  WriteBytes(p + "/Dokumente/ΑΝΤΙΓΡΑΦΟ συμβολαίου.pdf", "gr");
  WriteBytes(p + "/Dokumente/Steuer/Vertrag - Kopie.docx", "k1");
  WriteBytes(p + "/Dokumente/Steuer/Kopie von Vertrag.docx", "k2");
  WriteBytes(p + "/🎉 party.png", "png");
  WriteBytes(deep + "/tief unten.txt", "deep");
  Sh("truncate -s 5G '" + p + "/big.bin'");
  Sh("cd '" + p + "' && mkdir -p zipped/inner/more && echo a > zipped/inner/more/Datei.txt && echo b > zipped/top.txt"
     " && find zipped -exec touch -d '2021-06-15 14:30:44' {} + && zip -qr archive.zip zipped && rm -r zipped");
  Sh("cd '" + p + "' && find . -exec touch -h -d '2021-06-15 14:30:45' {} +");
  Sh("touch -d '2018-02-03 04:05:06' '" + p + "/Dokumente/Rechnung Januar 2019.pdf'");
}

struct OnDatabase : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    dir.Enter();
    MakePhotos(dir / "photos");
    Sh("cp -a '" + dir / "photos" + "' '" + dir / "copy" + "'");
    // Archive-read on, as Set-defaults would have it.
    ASSERT_EQ(RunKivol({"--catalog", "FOTO.KDB", "read", "photos", "--as", "FOTO"}).code, 0);
    ASSERT_EQ(RunKivol({"--catalog", "FOTO.KDB", "read", "copy", "--as", "COPY"}).code, 0);
  }
  std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> v;
    for (size_t from = 0; from < out.size();) {
      const size_t nl = out.find('\n', from);
      v.push_back(out.substr(from, nl - from));
      from = nl == std::string::npos ? out.size() : nl + 1;
    }
    return v;
  }
};

std::string Written(const std::vector<Found>& found) {
  Output out(std::tmpfile());
  for (const Found& f : found) PutTsv(out, ViewOf(f), true);
  const std::string s = out.buf;
  out.buf.clear();
  return s;
}

}  // namespace

TEST_F(OnDatabase, ReadKeepsRealNamesPathsTimesAndSizes) {
  CommandResult r = RunKivol({"--catalog", "FOTO.KDB", "find", "--volume", "FOTO:", "--sort", "path"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("FOTO:/東京旅行 2020/桜の花_00.jpg\t2000\t2021-06-15\t")) << r.out;
  EXPECT_TRUE(has("FOTO:/Dokumente/ΑΝΤΙΓΡΑΦΟ συμβολαίου.pdf\t2\t2021-06-15\t")) << r.out;
  EXPECT_TRUE(has("FOTO:/big.bin\t5368709120\t2021-06-15\t")) << r.out;
  EXPECT_TRUE(has("FOTO:/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c') +
                  "/tief unten.txt\t4\t2021-06-15\t"))
      << r.out;
  // Members at every depth of the archive are members.
  CommandResult e = RunKivol({"--catalog", "FOTO.KDB", "export", "--format", "csv"});
  EXPECT_NE(e.out.find(",archive member,32,2,2021-06-15,,Datei.txt,/archive.zip/zipped/inner/more,14:30:44\r\n"),
            std::string::npos)
      << e.out;
  // Which of the two invoices is ~1 follows their birth times, which may
  // fall in one clock tick or two: either tail will do here.
  const std::string januar = ",file,32,3,2018-02-03,,Rechnung Januar 2019.pdf,/Dokumente,04:05:06";
  EXPECT_TRUE(e.out.find("FOTO,\\DOKUME~1,RECHNU~1.PDF" + januar) != std::string::npos ||
              e.out.find("FOTO,\\DOKUME~1,RECHNU~2.PDF" + januar) != std::string::npos)
      << e.out;
}

TEST_F(OnDatabase, FindFromTheFileIsTheFindInMemory) {
  const std::vector<std::vector<std::string>> queries = {
      {},
      {"--real", "*kopie*"},
      {"--real", "*ubersicht*"},
      {"--real", "*αντιγραφο*"},
      {"--real", "img_????.jpg", "--sort", "size", "--reverse"},
      {"--real", "*.JPG", "--limit", "3"},
      {"--path", "/Dokumente*"},
      {"--path", "/archive.zip/*", "--type", "file"},
      {"--min-size", "2K", "--sort", "size"},
      {"--max-size", "3", "--sort", "name"},
      {"--newer", "2019-01-01", "--older", "2021-06-15 14:30:46"},
      {"--older", "2019-01-01"},
      {"--ext", "pdf", "--sort", "date", "--reverse"},
      {"--ext", ".DOCX", "--volume", "COPY:"},
      {"--type", "dir", "--sort", "path"},
      {"--type", "volume"},
      {"--name", "RECHNU*", "--sort", "volume", "--reverse"},
      {"--comment", "nothing"},
      {"--free-space", "-1", "--type", "volume"},
      {"--real", "*e*", "--sort", "name", "--limit", "5"},
  };
  const std::string host = dir / "FOTO.KDB";
  for (const std::vector<std::string>& args : queries) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> argv = {"kivol", "--catalog", "FOTO.KDB", "find"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> ptrs;
    for (std::string& a : argv) ptrs.push_back(a.data());
    Kivol k;
    CommandLine cl;
    std::string err;
    ASSERT_TRUE(ParseCommandLine(static_cast<int>(ptrs.size()), ptrs.data(), k, cl, err)) << err;
    CommandIo io{std::tmpfile(), std::tmpfile()};
    Session s(k, cl, io);
    FindQuery q;
    ASSERT_TRUE(FindQueryOf(s, cl, true, q));
    std::vector<Found> fromFile, inMemory;
    ASSERT_EQ(FindInDatabase(host, q, fromFile), DbSearchResult::Done);
    SortFound(fromFile, q);
    ASSERT_EQ(LoadCatalog(s, host), LoadResult::Loaded);
    FindInMemory(k, q, true, inMemory);
    SortFound(inMemory, q);
    EXPECT_EQ(Written(fromFile), Written(inMemory));
    EXPECT_FALSE(fromFile.empty() && !args.empty() && args[0] != "--comment") << "found nothing";
  }
}

TEST_F(OnDatabase, DuplicatesByRealNames) {
  // Two volumes of the same files: every file pairs with its copy, and the
  // two invoices, one 8.3 name apart, never pair with each other.
  CommandResult r = RunKivol({"--catalog", "FOTO.KDB", "duplicates", "--by", "name+size"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("COPY:/Dokumente/Rechnung Januar 2019.pdf\t3\t2018-02-03\t\n"
                       "FOTO:/Dokumente/Rechnung Januar 2019.pdf\t3\t2018-02-03\t\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Februar 2019.pdf\t3\t2021-06-15\t\nCOPY:/Dokumente/Rechnung Januar"), std::string::npos);
  // The same folder read as a text catalog pairs them by 8.3 names, as always.
  ASSERT_EQ(RunKivol({"--catalog", "TEXT.CAT", "read", "photos"}).code, 0);
  ASSERT_EQ(RunKivol({"--catalog", "TEXT.CAT", "read", "copy"}).code, 0);
  CommandResult t = RunKivol({"--catalog", "TEXT.CAT", "duplicates"});
  EXPECT_NE(t.out.find("PHOTOS:\\DOKUME~1\\RECHNU~1.PDF"), std::string::npos) << t.out;
  // Both take the archive's files at every depth, and none of its folders.
  EXPECT_NE(r.out.find("FOTO:/archive.zip/zipped/inner/more/Datei.txt\t2\t"), std::string::npos) << r.out;
  EXPECT_NE(t.out.find("PHOTOS:\\ARCHIVE.ZIP\\ZIPPED\\INNER\\MORE\\DATEI.TXT\t2\t"), std::string::npos) << t.out;
  EXPECT_EQ(r.out.find("\t-1\t"), std::string::npos) << r.out;
  EXPECT_EQ(t.out.find("\t-1\t"), std::string::npos) << t.out;
}

TEST_F(OnDatabase, VolumesOfBothFormats) {
  CommandResult r = RunKivol({"--catalog", "FOTO.KDB", "volumes"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0].substr(0, lines[0].find('\t', lines[0].find('\t', lines[0].find('\t') + 1) + 1)), "COPY\t15\t11");
  EXPECT_NE(lines[1].find("\t" + dir.path + "/photos"), std::string::npos) << lines[1];
  CommandResult j = RunKivol({"--catalog", "FOTO.KDB", "volumes", "--format", "json"});
  EXPECT_NE(j.out.find("\"name\":\"FOTO\",\"label\":\"photos\",\"files\":15,"), std::string::npos) << j.out;
  ASSERT_EQ(RunKivol({"--catalog", "TEXT.CAT", "read", "photos"}).code, 0);
  CommandResult t = RunKivol({"--catalog", "TEXT.CAT", "volumes"});
  EXPECT_EQ(t.out, "PHOTOS\t15\t11\t5368718977\t0\t\t\n");
}

TEST_F(OnDatabase, ConvertBothWaysAndWhatTheTextLeavesOut) {
  CommandResult down = RunKivol({"convert", "FOTO.KDB", "FOTO.CAT"});
  ASSERT_EQ(down.code, 0) << down.err;
  EXPECT_NE(down.err.find("left out, as the text format cannot hold them: 44 real names, 48 times of day, 2 volumes' sources"),
            std::string::npos)
      << down.err;
  // Text to a database and back: the same bytes.
  CommandResult up = RunKivol({"convert", "FOTO.CAT", "AGAIN.KDB"});
  ASSERT_EQ(up.code, 0) << up.err;
  EXPECT_EQ(up.err.find("left out"), std::string::npos);
  ASSERT_EQ(RunKivol({"convert", "AGAIN.KDB", "AGAIN.CAT"}).code, 0);
  EXPECT_EQ(ReadBytes(dir / "AGAIN.CAT"), ReadBytes(dir / "FOTO.CAT"));
  EXPECT_EQ(RunKivol({"convert", "FOTO.KDB", "FOTO.CAT"}).code, 2);  // never over a file
  EXPECT_EQ(RunKivol({"convert", "NONE.KDB", "X.CAT"}).code, 2);
}

TEST_F(OnDatabase, ReadsInParallelAllLand) {
  // Each run holds the catalog from its read to its write: they take turns.
  std::vector<pid_t> pids;
  for (int n = 0; n < 4; ++n) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      CommandResult r = RunKivol({"--catalog", "FOTO.KDB", "read", "photos", "--as", "RUN" + std::to_string(n)});
      _exit(r.code);
    }
    pids.push_back(pid);
  }
  for (pid_t p : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  CommandResult v = RunKivol({"--catalog", "FOTO.KDB", "find", "--type", "volume"});
  EXPECT_EQ(Paths(v.out), (std::vector<std::string>{"COPY:", "FOTO:", "RUN0:", "RUN1:", "RUN2:", "RUN3:"}));
}

TEST_F(OnDatabase, ARunKilledInItsWriteLeavesTheCatalogAsItWas) {
  const std::string before = RunKivol({"--catalog", "FOTO.KDB", "export"}).out;
  int ready[2], gate[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(gate), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Kivol k;
    k.cat.beforeCommit = [&] {
      char c = 'r';
      (void)!write(ready[1], &c, 1);
      (void)!read(gate[0], &c, 1);  // never written: the run waits here to be killed
    };
    _exit(RunKivol(k, {"--catalog", "FOTO.KDB", "read", "copy", "--update", "--as", "FOTO"}).code);
  }
  // The run waits at its commit, holding the catalog; then it is killed.
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  LockResult held;
  EXPECT_EQ(HoldCatalogFile(dir / "FOTO.KDB", false, std::chrono::milliseconds(300), held), nullptr);
  EXPECT_EQ(held, LockResult::TimedOut);
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(RunKivol({"--catalog", "FOTO.KDB", "export"}).out, before);
  // A run let through its write lands whole.
  CommandResult r = RunKivol({"--catalog", "FOTO.KDB", "read", "copy", "--update", "--as", "FOTO"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(RunKivol({"--catalog", "FOTO.KDB", "volumes", "--format", "csv"}).out.find("/copy,"), std::string::npos);
}

TEST_F(OnDatabase, CopiesAndAuditGoByRealNames) {
  // A third volume holds the February invoice alone (an 8.3 name of its own
  // there) and the overview named in lower case, decomposed as a Mac writes
  // it: both are copies of the other two volumes' files.
  Sh("mkdir -p other/Dokumente");
  WriteBytes(dir / "other/Dokumente/Rechnung Februar 2019.pdf", "feb");
  WriteBytes(dir / "other/Dokumente/u\xCC\x88" "bersicht konten.xlsx", std::string(10, 'x'));
  ASSERT_EQ(RunKivol({"--catalog", "FOTO.KDB", "read", "other", "--as", "OTHER"}).code, 0);
  CommandResult r = RunKivol({"--catalog", "FOTO.KDB", "copies", "--min", "3", "--volume", "FOTO"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The lines find gives, real paths and all, after the count.
  EXPECT_NE(r.out.find("2\tFOTO:/Dokumente/Rechnung Januar 2019.pdf\t3\t2018-02-03\t\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2\tFOTO:/東京旅行 2020/桜の花_00.jpg\t2000\t2021-06-15\t\n"), std::string::npos) << r.out;
  for (const char* copied : {"Rechnung Februar", "Übersicht Konten"})
    EXPECT_EQ(r.out.find(copied), std::string::npos) << copied << "\n" << r.out;
  CommandResult u = RunKivol({"--catalog", "FOTO.KDB", "copies", "--unique-to", "OTHER"});
  EXPECT_EQ(u.code, 1) << u.out;
  EXPECT_EQ(RunKivol({"--catalog", "FOTO.KDB", "copies", "--safe-to-wipe", "OTHER"}).code, 0);

  // The copy's invoice renamed: by real names it moved, whatever 8.3 names
  // the two invoices have on the medium now.
  Sh("cd copy/Dokumente && mv 'Rechnung Februar 2019.pdf' 'Rechnung März 2019.pdf'");
  CommandResult a = RunKivol({"--catalog", "FOTO.KDB", "audit", "copy", "--as", "COPY"});
  EXPECT_EQ(a.code, 1) << a.err;
  EXPECT_EQ(a.out.substr(0, a.out.find("summary\t")),
            "moved\tDokumente/Rechnung Februar 2019.pdf\tDokumente/Rechnung März 2019.pdf\n");
}
