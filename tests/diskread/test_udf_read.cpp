// A UDF disc read into the catalog as a volume: sizes past 4 GiB,
// read-only files and no free space; with --long-names its recorded names
// (Unicode among them) as the comments of the entries whose 8.3 names
// differ, and without it the catalog it always made.
#include <gtest/gtest.h>

#include <map>

#include "diskread/volume.h"
#include "support/reporter.h"
#include "diskread_test.h"
#include "support/udf_writer.h"

namespace {

namespace uw = udf_writer;

// Every entry below the volume's directory nodes: path\NAME -> size,
// attribute and comment ("#" for none).
std::map<std::string, std::string> Entries(CatEntryPtr volume) {
  std::map<std::string, std::string> m;
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next)
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next)
      m[std::string(CommentText(*d)) + "\\" + std::string(e->Name.sv())] =
          std::to_string(int64_t(e->Size)) + " " + std::to_string(int(e->Attr)) + " " +
          (e->Comment ? std::string(e->Comment->sv()) : "#");
  return m;
}

TEST(UdfRead, ADiscReadsIntoTheCatalogWithItsRecordedNames) {
  TempDir t;
  uw::Node big = uw::Node::File("big sparse.bin", "HEAD");
  big.size = (5ull << 30) + 123;
  uw::Node root = uw::Node::Dir(
      "", {uw::Node::File("readme.txt", "hello\n"), uw::Node::File("A long file name.text", std::string(3000, 'a')),
           big,
           uw::Node::Dir("Sub Dir", {uw::Node::File("\xe6\x97\xa5\xe6\x9c\xac.doc", "nihon"),
                                     uw::Node::File("caf\xc3\xa9 cr\xc3\xa8me.txt", "latin")})});
  uw::Options o;
  o.revision = 0x0260;
  o.map = uw::Map::Metadata;
  o.volumeId = "DVD VOLUME";
  const std::string img = t.str() + "/disc.udf";
  ASSERT_TRUE(uw::Write(img, root, o));
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "long names" : "plain");
    Kivol k;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    k.rd.LongNames = on;
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'D', {img}, err)) << err;
    CatEntryPtr vol = NewEntry(k.heap);
    ASSERT_TRUE(ReadVolume(k, Quiet(), vol, "D"));
    EXPECT_EQ(vol->Size, 0);  // no free space
    // Short names as host files of those names get them; folders' size -1.
    std::map<std::string, std::string> want = {
        {"\\README.TXT", "6 1 #"},
        {"\\ALONGF~1.TEX", "3000 1 A long file name.text"},
        {"\\BIGSPA~1.BIN", "5368709243 1 big sparse.bin"},
        {"\\SUBDIR~1", "-1 16 Sub Dir"},
        {"\\SUBDIR~1\\__~1.DOC", "5 1 ??.doc"},
        {"\\SUBDIR~1\\CAF_CR~1.TXT", "5 1 caf\x82 cr\x8Ame.txt"},
    };
    if (!on)
      for (auto& [path, entry] : want) entry = entry.substr(0, entry.find(' ', entry.find(' ') + 1)) + " #";
    EXPECT_EQ(Entries(vol), want);
  }
}

}  // namespace
