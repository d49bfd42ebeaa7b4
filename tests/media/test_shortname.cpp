#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

namespace {

// n host names made by printf from a pattern with one number, i from 0.
std::vector<std::string> Numbered(const char* pattern, int n) {
  std::vector<std::string> v;
  char buf[64];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, pattern, i);
    v.push_back(buf);
  }
  return v;
}

}  // namespace

TEST(ShortNames, TailsAsTheyAreAcrossEveryLengthOfTail) {
  // The names a folder has always been given: where the tail grows past ~9,
  // ~99, ~999 ... into the base, where bases that differ only in the part the
  // tail eats share their tailed names (FILE0000 and FILE0001 both give
  // FILE00~1), where ages tie, and where names already carrying a tail hold
  // numbers in the middle of a run.
  struct Expect {
    size_t index;
    const char* name;
  };
  struct Case {
    const char* what;
    std::vector<std::string> hosts;
    std::vector<uint64_t> ages;  // empty: the index, oldest first; {1}: newest first
    std::vector<Expect> want;
  };
  std::vector<std::string> ties = {"Family Photos", "family photos", "Family Album", "FAMILY~2",
                                   "Family trip", "FAMIL~10", "family zoo"};
  std::vector<uint64_t> tieAges = {5, 5, 5, 0, 3, 0, 5};
  for (int i = 0; i < 8; ++i) {
    ties.push_back("Family " + std::to_string(i));
    tieAges.push_back(5);
  }
  const Case cases[] = {
      {"one basis",
       Numbered("Document %d.txt", 12000),
       {},
       {{0, "DOCUME~1.TXT"}, {8, "DOCUME~9.TXT"}, {9, "DOCUM~10.TXT"}, {98, "DOCUM~99.TXT"},
        {99, "DOCU~100.TXT"}, {998, "DOCU~999.TXT"}, {999, "DOC~1000.TXT"}, {9998, "DOC~9999.TXT"},
        {9999, "DO~10000.TXT"}, {11999, "DO~12000.TXT"}}},
      {"bases sharing their tailed names",
       Numbered("file%06d.txt", 1200),
       {},
       {{0, "FILE00~1.TXT"}, {8, "FILE00~9.TXT"}, {9, "FILE0~10.TXT"}, {99, "FILE~100.TXT"},
        {100, "FILE~101.TXT"}, {109, "FILE~110.TXT"}, {199, "FILE~200.TXT"}, {999, "FIL~1000.TXT"},
        {1000, "FIL~1001.TXT"}, {1199, "FIL~1200.TXT"}}},
      {"the same, newest first",
       Numbered("file%06d.txt", 1200),
       {1},
       {{0, "FIL~1200.TXT"}, {8, "FIL~1192.TXT"}, {99, "FIL~1101.TXT"}, {100, "FIL~1100.TXT"},
        {1099, "FILE~101.TXT"}, {1100, "FILE~100.TXT"}, {1190, "FILE0~10.TXT"}, {1191, "FILE00~9.TXT"},
        {1199, "FILE00~1.TXT"}}},
      {"bases sharing down to one letter",
       Numbered("file%06d.txt", 100500),
       {},
       {{9998, "FIL~9999.TXT"}, {9999, "FI~10000.TXT"}, {10000, "FILE01~1.TXT"},
        {99999, "FI~99919.TXT"}, {100000, "FILE10~1.TXT"}, {100499, "F~100320.TXT"}}},
      {"ties of age and names holding tails",
       ties,
       tieAges,
       {{0, "FAMIL~13"}, {1, "FAMIL~14"}, {2, "FAMIL~12"}, {3, "FAMILY~2"}, {4, "FAMILY~1"},
        {5, "FAMIL~10"}, {6, "FAMIL~15"}, {7, "FAMILY~3"}, {13, "FAMILY~9"}, {14, "FAMIL~11"}}},
      {"short bases",
       {"a b", "a  b", ".a b", "a b.x y", "a b.xyz", "a+b.x", "x", "X", "..."},
       {1, 1, 0, 2, 2, 0, 4, 4, 1},
       {{0, "AB~3"}, {1, "AB~2"}, {2, "AB~1"}, {3, "AB~1.XY"}, {4, "AB~1.XYZ"}, {5, "A_B~1.X"},
        {6, "X~1"}, {7, "X"}, {8, "_~1"}}},
  };
  for (const Case& c : cases) {
    std::vector<ShortNameInput> in;
    for (size_t i = 0; i < c.hosts.size(); ++i) {
      uint64_t age = c.ages.empty() ? i : c.ages.size() == 1 ? c.hosts.size() - i : c.ages[i];
      in.push_back({c.hosts[i], age});
    }
    const std::vector<std::string> out = MakeShortNames(in);
    for (const Expect& e : c.want) EXPECT_EQ(out[e.index], e.name) << c.what << ": " << c.hosts[e.index];
    std::vector<std::string> sorted = out;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << c.what;
  }
}

TEST(ShortNames, EachTailIsTheLowestNumberItsBasisHasFree) {
  // The rule itself, name by name: oldest first (ties by host name), each
  // name that needs a tail takes the lowest number whose name nobody holds.
  // Random folders of long names over bases that share beginnings, of up to
  // a few thousand names so that tails pass ~999, with names already holding
  // tails among them.
  const char* stems[] = {"file", "File", "fi", "Document ", "a b", "verylongname", "very long"};
  const char* exts[] = {"", ".txt", ".TXT", ".t", ".tar.gz", ".markdown"};
  const char* held[] = {"FILE~1.TXT", "FILE0~10.TXT", "FILE~100.TXT", "FIL~1000.TXT", "DOCUME~2.TXT",
                        "VERYLO~1", "FI~3.T", "AB~1"};
  std::mt19937 rng(27);
  for (int round = 0; round < 60; ++round) {
    std::set<std::string> names;
    const int n = 1 + int(rng() % (round % 6 == 0 ? 3000 : 300));
    while (int(names.size()) < n) {
      std::string h = stems[rng() % 7];
      for (int d = int(rng() % 7); d > 0; --d) h += char('0' + rng() % (round % 2 ? 2 : 10));
      h += exts[rng() % 6];
      bool valid = false;
      ShortNameCandidate(h, valid);
      if (!valid) names.insert(h);  // every one of these needs a tail
    }
    for (const char* h : held)
      if (rng() % 2) names.insert(h);
    std::vector<std::string> hosts(names.begin(), names.end());
    std::shuffle(hosts.begin(), hosts.end(), rng);
    std::vector<ShortNameInput> in;
    for (const std::string& h : hosts) in.push_back({h, rng() % (round % 3 ? 50 : 1000000)});
    const std::vector<std::string> out = MakeShortNames(in);

    std::set<std::string> taken;
    std::vector<size_t> order;
    for (size_t i = 0; i < in.size(); ++i) {
      if (IsValidShortName(in[i].host)) taken.insert(hosts[i]);
      else order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return in[a].age != in[b].age ? in[a].age < in[b].age : in[a].host < in[b].host;
    });
    for (size_t i : order) {
      char buf[12];
      std::string want;
      for (unsigned long t = 1; want.empty(); ++t) {
        const size_t len = TailedShortName(in[i].host, t, buf);
        ASSERT_GT(len, 0u);
        if (!taken.count(std::string(buf, len))) want.assign(buf, len);
      }
      taken.insert(want);
      ASSERT_EQ(out[i], want) << "round " << round << ": " << in[i].host;
    }
    for (size_t i = 0; i < in.size(); ++i)
      if (IsValidShortName(in[i].host)) {
        EXPECT_EQ(out[i], hosts[i]);
      }
  }
}
