// Names looked up in a listing through its tables: the same entry a scan
// from the first entry would find.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/host_listing.h"
#include "media/medium.h"
#include "media/shortname.h"

namespace {

MediumListing Listing() {
  MediumListing li;
  struct E { const char* real; const char* name; uint8_t attr; } es[] = {
      {"README.TXT", "README.TXT", 0x20}, {"ReadMe.txt", "README~1.TXT", 0x20},
      {"readme.txt", "README~2.TXT", 0x20}, {"Sub Dir", "SUBDIR~1", 0x10},
      {"LABEL", "LABEL", 0x08},            {"label", "LABEL~1", 0x20},
      {"zeta", "ZETA", 0x20},              {"Zeta", "ZETA~1", 0x20},
  };
  for (const E& e : es) {
    MediumEntry m;
    m.realName = e.real;
    m.name = e.name;
    m.attr = e.attr;
    li.entries.push_back(m);
  }
  return li;
}

// The first entry in listing order whose key matches, as a scan finds it.
const MediumEntry* Scan(const MediumListing& li, NameKey key, std::string_view name) {
  auto up = [](std::string s) {
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    return s;
  };
  for (const MediumEntry& e : li.entries) {
    if (e.attr & 0x08) continue;
    const std::string& n = (key == NameKey::RealName || key == NameKey::RealNameNoCase) ? e.realName : e.name;
    bool fold = key == NameKey::RealNameNoCase || key == NameKey::NameNoCase;
    if (fold ? up(n) == up(std::string(name)) : n == name) return &e;
  }
  return nullptr;
}

}  // namespace

TEST(NameLookup, FindsWhatAScanFindsFirstLabelsLeftOut) {
  MediumListing li = Listing();
  struct Case { NameKey key; const char* name; const char* wantReal; } cases[] = {
      {NameKey::RealName, "ReadMe.txt", "ReadMe.txt"},
      {NameKey::RealName, "README.txt", nullptr},
      {NameKey::RealNameNoCase, "readme.TXT", "README.TXT"},  // the first of three
      {NameKey::RealNameNoCase, "ZETA", "zeta"},
      {NameKey::RealNameNoCase, "label", "label"},            // not the label entry
      {NameKey::Name, "LABEL", nullptr},                      // a label is no name
      {NameKey::Name, "README~2.TXT", "readme.txt"},
      {NameKey::NameNoCase, "subdir~1", "Sub Dir"},
      {NameKey::NameNoCase, "SUBDIR~", nullptr},
      {NameKey::NameNoCase, "", nullptr},
  };
  for (const Case& c : cases) {
    const MediumEntry* hit = FindByName(li, c.key, c.name);
    EXPECT_EQ(hit, Scan(li, c.key, c.name)) << c.name;
    if (c.wantReal) {
      ASSERT_NE(hit, nullptr) << c.name;
      EXPECT_EQ(hit->realName, c.wantReal) << c.name;
    } else {
      EXPECT_EQ(hit, nullptr) << c.name;
    }
  }
}

TEST(NameLookup, ALargeListingOfNamesEqualInAnyCaseFindsWhatAScanFinds) {
  // Many names that collide in any case, in no order, and a label among
  // them: every table lookup, hit or miss, agrees with the scan.
  MediumListing li;
  const char* forms[] = {"file%d.txt", "FILE%d.TXT", "File%d.Txt"};
  for (int i = 0; i < 3000; ++i) {
    char real[32], name[32];
    std::snprintf(real, sizeof real, forms[(i * 7) % 3], (i * 7919) % 1000);
    std::snprintf(name, sizeof name, "F%06d.TXT", (i * 7919) % 1500);
    MediumEntry m;
    m.realName = real;
    m.name = name;
    m.attr = i == 1234 ? 0x08 : 0x20;
    li.entries.push_back(m);
  }
  for (NameKey key : {NameKey::RealName, NameKey::RealNameNoCase, NameKey::Name, NameKey::NameNoCase})
    for (int v = 0; v < 1100; v += 7) {
      char a[32], b[32], c[32];
      std::snprintf(a, sizeof a, "file%d.txt", v);
      std::snprintf(b, sizeof b, "FiLe%d.tXt", v);
      std::snprintf(c, sizeof c, "f%06d.txt", v * 3 / 2);
      for (const char* n : {a, b, c}) EXPECT_EQ(FindByName(li, key, n), Scan(li, key, n)) << int(key) << " " << n;
    }
}

// A host directory's names found, and their short names told, from its
// names alone: what a listing of it finds and gives, whatever the mix of
// cases, hidden names and numeric tails; a name there as spelt costs no
// reading of the directory, and only a name that may carry a tail has it
// listed whole.
TEST(NameLookup, HostNamesFoundWithoutAListingAsAListingFindsThem) {
  char tmpl[] = "/tmp/KNXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const char* names[] = {"README.TXT", "ReadMe.txt", "readme.txt", ".profile", ".PROFILE", ".cfg", "cfg",
                         "Family Photos", "family photos2", "FOO~1.TXT", "fo o.txt", "Zeta", "zeta",
                         "x", ".hidden", "Sub Dir", "LONGNAME.HTML"};
  for (const char* n : names) {
    std::FILE* f = std::fopen((dir + "/" + n).c_str(), "w");
    ASSERT_NE(f, nullptr) << n;
    std::fclose(f);
  }
  HostListing li;
  ASSERT_EQ(ListHostDir(dir, li), 0);
  ASSERT_EQ(li.entries.size(), std::size(names));
  for (const HostEntry& e : li.entries) {
    HostLookupCost cost;
    EXPECT_EQ(HostShortName(dir, e.realName, cost), e.name) << e.realName;
    bool valid = false;
    const bool tailed = ShortNameCandidate(e.realName, valid) != e.name;  // a name given out, not its own
    EXPECT_EQ(cost.listings, tailed ? 1u : 0u) << e.realName;
  }
  auto lower = [](std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    return s;
  };
  std::vector<std::string> asked = {"NOSUCH.TXT", "nosuch", "PROFILE.X", "~", "FOO~9.TXT", "", "HIDDEN.",
                                    "SUBDIR~2", "LONGNA~1.HTM"};
  for (const HostEntry& e : li.entries)
    for (const std::string& q : {e.realName, e.name, lower(e.name), lower(e.realName)}) asked.push_back(q);
  for (NameSearch search : {NameSearch::ByNames, NameSearch::BySpellings, NameSearch::Cheaper})
    for (const std::string& q : asked) {
      if (q.empty()) continue;  // the directory itself: no name in it
      SCOPED_TRACE(q + (search == NameSearch::ByNames ? " by names" : search == NameSearch::BySpellings ? " by spellings" : ""));
      const HostEntry* want = FindByName(li, NameKey::RealName, q);
      if (!want) want = FindByName(li, NameKey::RealNameNoCase, q);
      if (!want) want = FindByName(li, NameKey::NameNoCase, q);
      HostLookupCost cost;
      std::string real;
      const int rc = FindHostName(dir, q, real, cost, search);
      EXPECT_EQ(rc == 0 ? real : "(none)", want ? want->realName : "(none)");
      const bool spelt = FindByName(li, NameKey::RealName, q) != nullptr;
      EXPECT_EQ(cost.nameScans + cost.spellingSearches, spelt ? 0u : 1u);
      if (search == NameSearch::BySpellings) {
        EXPECT_EQ(cost.nameScans, 0u);
      }
      if (search == NameSearch::ByNames) {
        EXPECT_EQ(cost.spellingSearches, 0u);
      }
      // Listed whole only for what may be a short name with a tail.
      const bool anyCase = FindByName(li, NameKey::RealNameNoCase, q) != nullptr;
      std::string up = q;
      for (char& c : up) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
      const bool mayBeTailed = IsValidShortName(up) && up.find('~') != std::string::npos;
      EXPECT_EQ(cost.listings, !spelt && !anyCase && mayBeTailed ? 1u : 0u);
    }
  std::system(("rm -rf '" + dir + "'").c_str());
}
