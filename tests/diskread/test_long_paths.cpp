// Directories whose paths, the volume's name before them, are longer than
// the 80 characters a path text holds: each keeps a node of its own that
// its entry leads to, an update carries comments only onto the files they
// were on, and the read says once that paths were cut.
#include <gtest/gtest.h>

#include <set>

#include "commands/entries.h"
#include "diskread/volume.h"
#include "diskread_test.h"
#include "fat_image.h"
#include "support/reporter.h"

namespace {

// Nine folders of eight letters: with "LONGPATHS:" before them, 91
// characters; two folders side by side below, each with a README.TXT.
const std::vector<std::string> kDeepFiles = [] {
  std::string deep;
  for (int i = 1; i <= 9; ++i) deep += "\\DIRNAME" + std::to_string(i);
  return std::vector<std::string>{"\\TOP.TXT", "\\DIRNAME1\\ONE.TXT", deep + "\\NINE.TXT",
                                  deep + "\\AAAAA\\README.TXT", deep + "\\AAAAB\\README.TXT",
                                  deep + "\\AAAAB\\AAAAC\\README.TXT"};
}();

std::string HostPath(std::string dos) {
  for (char& c : dos)
    if (c == '\\') c = '/';
  return dos;
}

// Every file of the volume by its whole path, found as the View finds
// folders: from the starting directory's node down, through the text of
// each subdirectory's and archive's entry (ChildPathText). Each node is to
// be reached once; members of archives are files too.
struct TextWalk {
  std::set<std::string> files;
  std::map<uint32_t, int> reached;
  size_t nodes = 0;
};
TextWalk WalkByTexts(CatEntryPtr vol) {
  TextWalk w;
  std::map<std::string, CatEntryPtr, std::less<>> byText;
  for (CatEntryPtr d = vol->FirstChild; d; d = d->Next, ++w.nodes) {
    EXPECT_TRUE(byText.emplace(std::string(CommentText(*d)), d).second) << "two nodes of " << CommentText(*d);
    EXPECT_LE(CommentText(*d).size(), 80u);
  }
  std::function<void(CatEntryPtr, const std::string&)> down = [&](CatEntryPtr node, const std::string& whole) {
    if (++w.reached[node.Index()] > 1) return;  // a node reached again: a text that leads back
    for (CatEntryPtr e = node->FirstChild; e; e = e->Next) {
      const std::string path = whole + "\\" + std::string(e->Name.sv());
      if (!(e->Attr & kAttrDirectory)) w.files.insert(path);
      auto below = byText.find(ChildPathText(CommentText(*node), e->Name.sv()));
      if (below != byText.end()) down(below->second, path);
    }
  };
  auto top = byText.find(vol->Name.sv());
  if (top == byText.end()) ADD_FAILURE() << "no node of the starting directory";
  else down(top->second, "");
  return w;
}

// The volume of the source in drive D:, read and named LONGPATHS.
struct LongVolume {
  Kivol k;
  RecordingReporter said;
  CatEntryPtr vol;
  explicit LongVolume(const std::string& source) {
    std::string err;
    EXPECT_TRUE(MapDrive(k.dos, 'D', {source}, err)) << err;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    vol = Read();
  }
  CatEntryPtr Read() {
    CatEntryPtr v = NewEntry(k.heap);
    EXPECT_TRUE(ReadVolume(k, said, v, "D"));
    v->Name.assign("LONGPATHS:");
    return v;
  }
  ~LongVolume() {
    if (vol && !vol->Parent) FreeSubtree(k.heap, vol);
  }
};

}  // namespace

TEST(LongPaths, CutFoldersStayApartOnEveryMedium) {
  TempDir t;
  const std::string host = t.str() + "/host";
  for (const std::string& f : kDeepFiles) WriteHostFile(host + HostPath(f), f);
  // A ZIP of 31 nested folders F01 to F31, a file at each level.
  std::vector<std::string> zipped;
  {
    std::string dir;
    for (int i = 1; i <= 31; ++i) {
      dir += (i < 10 ? "\\F0" : "\\F") + std::to_string(i);
      zipped.push_back(dir + "\\AT" + std::to_string(i) + ".TXT");
      WriteHostFile(t.str() + "/zipped" + HostPath(zipped.back()), "z");
    }
  }
  struct Case {
    const char* what;
    bool can;
    std::function<std::string(std::set<std::string>&)> make;  // the source; the files it holds
  } cases[] = {
      {"a host directory", true,
       [&](std::set<std::string>& files) {
         files.insert(kDeepFiles.begin(), kDeepFiles.end());
         return host;
       }},
      {"a FAT image", HaveFatTools(),
       [&](std::set<std::string>& files) {
         const std::string img = t.str() + "/deep.img";
         MakeImage(img, "");
         Shell("cd '" + host + "' && MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + img + "' DIRNAME1 TOP.TXT ::/");
         files.insert(kDeepFiles.begin(), kDeepFiles.end());
         return img;
       }},
      {"a ZIP of 31 folders", HaveTool("zip"),
       [&](std::set<std::string>& files) {
         const std::string dir = t.str() + "/withzip";
         std::filesystem::create_directories(dir);
         Shell("cd '" + t.str() + "/zipped' && zip -q -r '" + dir + "/T.ZIP' F01");
         files.insert("\\T.ZIP");
         for (const std::string& f : zipped) files.insert("\\T.ZIP" + f);
         return dir;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.can) continue;
    std::set<std::string> files;
    LongVolume v(c.make(files));
    PrefixDirectoryPaths(v.k, v.vol);
    const TextWalk w = WalkByTexts(v.vol);
    EXPECT_EQ(w.files, files);
    EXPECT_EQ(w.reached.size(), w.nodes);  // every node, each once
    for (const auto& [node, times] : w.reached) EXPECT_EQ(times, 1);
    // The read said so, once.
    EXPECT_EQ(v.said.notices, std::vector<std::string>{kPathsCutMessage});
  }
}

TEST(LongPaths, PathsThatFitAreAsTheyWereAndNothingIsSaid) {
  TempDir t;
  WriteHostFile(t.path / "DIRNAME1" / "DIRNAME2" / "F.TXT", "f");
  WriteHostFile(t.path / "T.TXT", "t");
  LongVolume v(t.str());
  PrefixDirectoryPaths(v.k, v.vol);
  EXPECT_EQ(DirPaths(v.vol),
            (std::vector<std::string>{"LONGPATHS:\\DIRNAME1\\DIRNAME2", "LONGPATHS:\\DIRNAME1", "LONGPATHS:"}));
  EXPECT_TRUE(v.said.notices.empty());
  // A path of 80 characters exactly is whole; one more and it is cut.
  const std::string seventy(80 - 11, 'x');
  EXPECT_EQ(ChildPathText("LONGPATHS:", seventy), "LONGPATHS:\\" + seventy);
  EXPECT_FALSE(IsCutPathText("LONGPATHS:\\" + seventy));
  const std::string cut = ChildPathText("LONGPATHS:", seventy + "x");
  EXPECT_EQ(cut.size(), 80u);
  EXPECT_TRUE(IsCutPathText(cut));
  EXPECT_EQ(cut.substr(0, 62), ("LONGPATHS:\\" + seventy).substr(0, 62));
  EXPECT_NE(cut, ChildPathText("LONGPATHS:", seventy + "y"));
  EXPECT_NE(ChildPathText(cut, "A"), ChildPathText(cut, "B"));
  EXPECT_NE(ChildPathText(cut, "A"), cut);
}

// An update matches the folders of the new read with the catalogued ones by
// their texts: a comment stays on the file it was given to.
TEST(LongPaths, AnUpdateCarriesCommentsOnlyOntoTheirOwnFiles) {
  TempDir t;
  for (const std::string& f : kDeepFiles) WriteHostFile(t.str() + HostPath(f), f);
  LongVolume v(t.str());
  PrefixDirectoryPaths(v.k, v.vol);
  InsertSorted(v.vol, v.k.cat.Root);
  auto fileIn = [](CatEntryPtr vol, std::string_view folder) -> CatEntryPtr {
    for (CatEntryPtr d = vol->FirstChild; d; d = d->Next)
      for (CatEntryPtr e = d->FirstChild; e; e = e->Next)
        if (e->Name.sv() == folder)
          for (CatEntryPtr n = vol->FirstChild; n; n = n->Next)
            if (CommentText(*n) == ChildPathText(CommentText(*d), folder)) return FindChild("README.TXT", n);
    return nullptr;
  };
  CatEntryPtr mine = fileIn(v.vol, "AAAAB");
  ASSERT_TRUE(mine);
  SetComment(v.k.heap, *mine, "the user's own words");

  CatEntryPtr again = v.Read();
  UpdateVolume(v.k, again);  // frees the catalogued volume
  v.vol = again;
  PrefixDirectoryPaths(v.k, again);
  InsertSorted(again, v.k.cat.Root);
  ASSERT_TRUE(fileIn(again, "AAAAB"));
  EXPECT_EQ(CommentText(*fileIn(again, "AAAAB")), "the user's own words");
  for (const char* other : {"AAAAA", "AAAAC"}) {
    ASSERT_TRUE(fileIn(again, other)) << other;
    EXPECT_FALSE(fileIn(again, other)->Comment) << other;
  }
}

// The commands tell an archive's members from files also below a cut path.
TEST(LongPaths, MembersOfAnArchiveBelowACutPathAreMembers) {
  if (!HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir t;
  std::string deep;
  for (int i = 1; i <= 9; ++i) deep += "/DIRNAME" + std::to_string(i);
  WriteHostFile(t.str() + "/m/INSIDE.TXT", "i");
  std::filesystem::create_directories(t.str() + "/vol" + deep);
  Shell("cd '" + t.str() + "/m' && zip -q '" + t.str() + "/vol" + deep + "/DEEP.ZIP' INSIDE.TXT");
  LongVolume v(t.str() + "/vol");
  PrefixDirectoryPaths(v.k, v.vol);
  const std::unordered_set<uint32_t> archives = ArchiveNodes(v.vol);
  size_t members = 0;
  for (CatEntryPtr d = v.vol->FirstChild; d; d = d->Next)
    if (archives.count(d.Index())) {
      EXPECT_TRUE(IsCutPathText(CommentText(*d)));
      members += ChildNames(d) == std::vector<std::string>{"INSIDE.TXT"};
    }
  EXPECT_EQ(members, 1u);
}
