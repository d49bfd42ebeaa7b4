// Names looked up in a listing through its tables: the same entry a scan
// from the first entry would find.
#include <gtest/gtest.h>

#include <cstdio>

#include "media/medium.h"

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
