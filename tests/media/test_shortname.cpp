#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "media/shortname.h"

namespace {

std::map<std::string, std::string> Names(const std::vector<ShortNameInput>& in) {
  std::vector<std::string> out = MakeShortNames(in);
  std::map<std::string, std::string> m;
  for (size_t i = 0; i < in.size(); ++i) m[std::string(in[i].host)] = out[i];
  return m;
}

}  // namespace

TEST(ShortNames, LongAndInvalidNamesGetBasisAndTail) {
  struct Case { const char* host; const char* want; } cases[] = {
      {"readme.txt", "README.TXT"},         {"PROG.EXE", "PROG.EXE"},
      {"Family Photos", "FAMILY~1"},        {"notes.markdown", "NOTES~1.MAR"},
      {".profile", "PROFILE"},              {".config.d", "CONFIG.D"},
      {"archive.tar.gz", "ARCHIV~1.GZ"},    {"a+b=c.txt", "A_B_C~1.TXT"},
      {"Café.txt", "CAF_~1.TXT"},           {"x.", "X~1"},
      {"..weird", "WEIRD~1"},               {"Makefile", "MAKEFILE"},
      {"verylongname", "VERYLO~1"},         {"a b", "AB~1"},
      {"...", "_~1"},                       {"file.ab c", "FILE~1.ABC"},
  };
  std::vector<ShortNameInput> in;
  for (const Case& c : cases) in.push_back({c.host, 0});
  auto m = Names(in);
  for (const Case& c : cases) EXPECT_EQ(m[c.host], c.want) << c.host;
}

TEST(ShortNames, UniqueInTheDirectory) {
  // Names that fold to one 8.3 name: the one spelt that way keeps it.
  auto m = Names({{"readme.txt", 5}, {"README.TXT", 9}, {"ReadMe.Txt", 1}, {"FAMILY~1", 0},
                  {"Family Photos", 3}, {"Family Album", 4}});
  EXPECT_EQ(m["README.TXT"], "README.TXT");
  EXPECT_EQ(m["ReadMe.Txt"], "README~1.TXT");  // older than readme.txt
  EXPECT_EQ(m["readme.txt"], "README~2.TXT");
  EXPECT_EQ(m["FAMILY~1"], "FAMILY~1");
  EXPECT_EQ(m["Family Photos"], "FAMILY~2");
  EXPECT_EQ(m["Family Album"], "FAMILY~3");
  // A hidden name that lost its dot yields to the name it folds to.
  auto h = Names({{".readme", 0}, {"readme", 1}});
  EXPECT_EQ(h["readme"], "README");
  EXPECT_EQ(h[".readme"], "README~1");

  // Many names on one basis: the tail grows into the base.
  std::vector<std::string> hosts;
  for (int i = 0; i < 120; ++i) hosts.push_back("Document " + std::to_string(i) + ".txt");
  std::vector<ShortNameInput> in;
  for (size_t i = 0; i < hosts.size(); ++i) in.push_back({hosts[i], i});
  auto out = MakeShortNames(in);
  EXPECT_EQ(out[0], "DOCUME~1.TXT");
  EXPECT_EQ(out[9], "DOCUM~10.TXT");
  EXPECT_EQ(out[99], "DOCU~100.TXT");
  std::sort(out.begin(), out.end());
  EXPECT_EQ(std::adjacent_find(out.begin(), out.end()), out.end());
  for (const std::string& s : out) EXPECT_TRUE(IsValidShortName(s)) << s;
}

TEST(ShortNames, IndependentOfReadingOrderAndStableWhenFilesCome) {
  std::vector<std::string> hosts = {"Family Photos", "Family Album", "notes.markdown",
                                    "notes.markup", "x.txt", "X.TXT", "Long name one",
                                    "Long name two", ".hidden", "HIDDEN"};
  std::vector<ShortNameInput> in;
  for (size_t i = 0; i < hosts.size(); ++i) in.push_back({hosts[i], 100 + i * 7 % 5});
  auto base = Names(in);
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(in.begin(), in.end(), rng);
    EXPECT_EQ(Names(in), base);
  }
  // Newer files on the same bases leave the existing names alone.
  std::vector<ShortNameInput> more = in;
  more.push_back({"Family Reunion", 1000});
  more.push_back({"notes.markdown.bak", 1001});
  more.push_back({"Long name three", 1002});
  auto grown = Names(more);
  for (auto& [host, name] : base) EXPECT_EQ(grown[host], name) << host;
}

TEST(ShortNames, ValidityOfStoredNames) {
  for (const char* ok : {"A", "README.TXT", "12345678.123", "A-B_C~1.$$$", "X.C"})
    EXPECT_TRUE(IsValidShortName(ok)) << ok;
  for (const char* bad : {"", ".TXT", "README.", "TOOLONGNAME", "A.TOOL", "A.B.C", "A B", "a.txt", "A+B"})
    EXPECT_FALSE(IsValidShortName(bad)) << bad;
  // A name alone in its directory keeps its upper-cased form exactly when
  // that form is a valid 8.3 name, whatever its length, dots and characters.
  const char chars[] = "aZ9._ +~.";
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    std::string h;
    for (int i = 0, len = int(rng() % 15); i < len; ++i) h += chars[rng() % (sizeof chars - 1)];
    if (h.empty() || h == "." || h == "..") continue;
    bool valid = false;
    const std::string candidate = ShortNameCandidate(h, valid);
    const std::string got = MakeShortNames({{h, 0}})[0];
    EXPECT_EQ(valid, IsValidShortName(candidate)) << h;
    if (valid) EXPECT_EQ(got, candidate) << h;
    else EXPECT_NE(got.find('~'), std::string::npos) << h << " -> " << got;
  }
}

TEST(ShortNames, DistinctForAnyMixOfCasesDotsAndValidNames) {
  // Random directories over a few letters in both cases, dots and a name
  // already carrying a tail: whichever way a directory is answered (the
  // plain one of names that stay as they are, or the full assignment),
  // names stay distinct and valid, and a valid upper-case name keeps itself.
  const char* parts[] = {"a", "A", "b", "B", ".", "~1", "x", "."};
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    std::set<std::string> hosts;
    int n = 1 + int(rng() % 6);
    while (int(hosts.size()) < n) {
      std::string h;
      int len = 1 + int(rng() % 4);
      for (int i = 0; i < len; ++i) h += parts[rng() % 8];
      if (h != "." && h != "..") hosts.insert(h);
    }
    std::vector<std::string> hv(hosts.begin(), hosts.end());
    std::vector<ShortNameInput> in;
    for (size_t i = 0; i < hv.size(); ++i) in.push_back({hv[i], i});
    std::vector<std::string> out = MakeShortNames(in);
    std::set<std::string> seen;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_TRUE(seen.insert(out[i]).second) << "twice: " << out[i] << " for " << hv[i];
      EXPECT_TRUE(IsValidShortName(out[i])) << out[i];
      if (IsValidShortName(hv[i])) {
        EXPECT_EQ(out[i], hv[i]);
      }
    }
  }
}
