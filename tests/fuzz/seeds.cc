// Writes the seed files of the catalog and defaults corpora with the
// program's own writers, and the kivol.conf seeds as a user would write
// them. Run by make_corpus.sh. Usage: make_seeds CORPUS_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/facts.h"
#include "catalog/sqlite_db.h"
#include "catalog/text_store.h"
#include "support/reporter.h"
#include "catalog/catfile_util.h"
#include "catalog/tree.h"
#include "settings/deffile.h"
#include "run/kivol.h"

namespace {

// Opening truncates, so a rerun replaces the former seed. The stream does not throw by default: a
// path that cannot be opened shows only as a false result, which main folds into its exit code.
bool Text(const std::string& path, const std::string& text) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o << text;
  return bool(o);
}

}  // namespace

// Exit code 2 means wrong usage, 1 a seed that could not be written, 0 success. Failures gather in
// ok through &=, so one failed seed does not keep the later ones from being tried.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path out = argv[1];
  for (const char* d : {"catalog", "defaults", "conf", "db"}) fs::create_directories(out / d);
  bool ok = true;

  {
    // Two volumes of the shape a walk makes, with every kind of entry.
    Kivol k;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    // The tree has three levels: volumes below Root, then one nameless node per folder or archive
    // with its full path in the last argument, then the entries in it. UTIL therefore appears
    // twice, as the node DISK7:\UTIL and as an entry under the node DISK7:.
    CatEntryPtr v1 = Append(k, k.cat.Root, "DISK7:", 24, 362496, 0, "the first diskette");
    CatEntryPtr sub = Append(k, v1, "", 0, 0, 0, "DISK7:\\UTIL");
    Append(k, sub, "ARC.EXE", 32, 123456789, 4660, std::string(80, 'c').c_str());
    Append(k, sub, "TOOLS.ARC", 32, 2000, 4660);
    CatEntryPtr arc = Append(k, v1, "", 0, 0, 0, "DISK7:\\UTIL\\TOOLS.ARC");
    Append(k, arc, "MEMBER.COM", 0, 17, -20000);
    CatEntryPtr top = Append(k, v1, "", 0, 0, 0, "DISK7:");
    Append(k, top, "README.TXT", 33, 1234, 4660, "read me first");
    Append(k, top, "UTIL", 16, -1, 4660);
    // The literal is split after \xAF because a hex escape takes as many hex digits as follow it;
    // the D and E of DELETED would otherwise become part of it.
    Append(k, top, "\xAF" "DELETED" "\xAE", 32, 0, 0);
    CatEntryPtr v2 = Append(k, k.cat.Root, "WORK:", 24, 0, 0);
    Append(k, v2, "", 0, 0, 0, "WORK:");
    ok &= WriteCatalogFile((out / "catalog/two-volumes.cat").string(), k.cat, *k.dos.files);
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    ok &= WriteCatalogFile((out / "catalog/empty.cat").string(), k.cat, *k.dos.files);
  }
  {
    // Written from inside the folder, so that the files' last line (the name
    // they were written under) is a bare name.
    const fs::path back = fs::current_path();
    fs::current_path(out / "defaults");
    Kivol k;
    // Written before any setting is touched, so the two files differ by just the changes made
    // below.
    WriteDefaults(k, "KIVOL.DEF");
    Defaults& d = k.set.def;
    d.DefaultCatalog = std::string(80, 'N');
    // Runs from 15 for the first color down to 7 for the ninth, so no two are alike.
    for (int i = 0; i < 9; ++i) d.Colors[i] = static_cast<int16_t>(15 - i);
    d.TitleScreen = d.ArchiveRead = false;
    d.AutoSort = d.IncludeActive = d.ExcludeActive = true;
    d.PrintItems[1] = {' ', 255, 255};
    d.PrintItems[7] = {'*', 0, 1};
    d.ExcludeList[1] = "*.BAK";
    d.IncludeList[9] = "ABCDEFGH.XYZ";
    WriteDefaults(k, "CHANGED.DEF");
    // The working directory belongs to the whole process. When CORPUS_DIR is relative, the paths
    // built from it further down would point into the wrong place without this step.
    fs::current_path(back);
  }
  {
    // A database catalog of real names, times, comments beyond code page
    // 437 and hashes, made small (pages of 512 bytes), and one listing of it.
    Kivol k;
    const fs::path tmp = fs::temp_directory_path() / "kivol-seed.KDB";
    // A run that broke off may have left the database or SQLite's two side files behind; removing
    // a file that is not there is no error.
    for (const char* tail : {"", "-wal", "-shm"}) fs::remove(tmp.string() + tail);
    ResetCatalog(k.cat, k.heap, tmp.string());
    CatEntryPtr vol = Append(k, k.cat.Root, "FOTOS:", 24, 1000, 0);
    FactsFor(vol) = {EntryKind::Volume, "Fotos", 1000, kNoTime, {}, {}};
    VolumeFactsFor(vol) = {"/media/fotos", 1700000000, "id"};
    CatEntryPtr node = Append(k, vol, "", 0, 0, 0, "FOTOS:\\____20~1");
    FactsFor(node) = {EntryKind::Directory, "東京旅行 2020", kNoSize, kNoTime, {}, {}};
    CatEntryPtr a = Append(k, node, "____00~1.JPG", 32, 2345, 0x5021, "? party");
    // The entry itself has a short name and "? party"; the facts hold the real name and the
    // comment with its emoji. 1577881234 is 2020-01-01 12:20:34 UTC.
    FactsFor(a) = {EntryKind::File, "桜の花_00.jpg", 2345, 1577881234, "🎉 party", {{"xxh128", "0123456789abcdef"}}};
    CatEntryPtr b = Append(k, node, "KOPIE~1.ZIP", 32, 99, 0x5021);
    FactsFor(b) = {EntryKind::Archive, "Kopie von Bildern.zip", 99, 1577881235, {}, {}};
    CatEntryPtr arc = Append(k, vol, "", 0, 0, 0, "FOTOS:\\____20~1\\KOPIE~1.ZIP");
    FactsFor(arc) = {EntryKind::Archive, "東京旅行 2020/Kopie von Bildern.zip", kNoSize, kNoTime, {}, {}};
    CatEntryPtr m = Append(k, arc, "BILD.JPG", 32, 12, 0x5021);
    FactsFor(m) = {EntryKind::Member, "Bild.jpg", 12, 1577881236, {}, {}};
    CatEntryPtr top = Append(k, vol, "", 0, 0, 0, "FOTOS:");
    Append(k, top, "____20~1", 16, -1, 0x5021);
    ok &= WriteCatalogFile(tmp.string(), k.cat, *k.dos.files);
    ResetCatalog(k.cat, k.heap, "");
    {
      // The order matters: SQLite cannot change the page size in WAL mode, and the new size takes
      // effect only with VACUUM. The inner block closes statement and database before the file is
      // copied.
      SqlDb db;
      ok &= db.Open(tmp.string(), true, false, 1000) && db.Exec("PRAGMA journal_mode=DELETE") &&
            db.Exec("PRAGMA page_size=512") && db.Exec("VACUUM");
      // Longest first, so the one row read is the largest listing; no row at all makes ok false.
      SqlStmt q(db, "SELECT entries FROM listing ORDER BY length(entries) DESC");
      ok &= q.Row() && Text((out / "db/listing.bin").string(), std::string(q.Bytes(0)));
    }
    fs::copy_file(tmp, out / "db/catalog.kdb", fs::copy_options::overwrite_existing);
    fs::remove(tmp);
  }
  ok &= Text((out / "conf/drives.conf").string(),
             "# drives and the printer\n\ndrive A = /tmp/disks/*.img\ndrive a: = ~/more.img\n"
             "  drive C=/\nprinter = lp\njobs = 4\nlong-names = comment\n");
  // A digit for the drive letter, a raw escape byte in a value, and a key without "=".
  ok &= Text((out / "conf/bad.conf").string(), "drive 1 = /tmp\ncolour = red\x1b[31m\nprinter\n");
  return ok ? 0 : 1;
}
