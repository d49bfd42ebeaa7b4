// Real names matched as a person searching for them expects, and the
// trigrams a database catalog's index is asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/name_match.h"

TEST(NameMatch, CaseAccentsAndUnicodeForms) {
  struct Case {
    const char* glob;
    const char* name;
    bool match;
  } cases[] = {
      {"*kopie*", "Rechnung - Kopie.pdf", true},
      {"*kopie*", "KOPIE VON Vertrag.DOCX", true},
      {"*ubersicht*", "Übersicht Konten.xlsx", true},
      {"*übersicht*", "UBERSICHT.TXT", true},
      {"*ÜBERSICHT*", "übersicht.pdf", true},
      {"*u\xCC\x88" "bersicht*", "Übersicht.pdf", true},  // decomposed in the pattern
      {"*übersicht*", "U\xCC\x88" "bersicht.pdf", true},  // decomposed on the medium (a Mac's)
      {"αντιγραφο*", "ΑΝΤΙΓΡΑΦΟ συμβολαίου.pdf", true},
      {"*αντίγραφο*", "ΑΝΤΙΓΡΑΦΟ.pdf", true},
      {"*ς*", "ΣΑΣ", true},  // final sigma is sigma
      {"*strasse*", "Hauptstraße 5.jpg", true},
      {"*STRASSE*", "hauptstraße", true},
      {"*café*", "CAFE.TXT", true},
      {"*が*", "かき.txt", false},  // kana keep their voicing marks
      {"*か*", "がき.txt", false},
      {"*桜*", "桜の花_00.jpg", true},
      {"*🎉*", "🎉 party.png", true},
      {"img_????.jpg", "IMG_0001.JPG", true},
      {"img_????.jpg", "IMG_001.JPG", false},
      {"*.[jp][pn]g", "a.PNG", true},
      {"*.[!j]*", "a.jpg", false},
      {"*.[^j]*", "a.png", true},
      {"[a-c]*", "Brief.txt", true},
      {"[a-c]*", "dir", false},
      {"a\\*b", "a*b", true},
      {"a\\*b", "axb", false},
      {"[abc", "a", false},  // a class without its end matches nothing
      {"*", "", true},
      {"", "", true},
      {"?", "", false},
      {"**a**b**", "xaxbx", true},
      {"*Kelvin*", "\xE2\x84\xAA" "elvin", true},  // the Kelvin sign is a k
  };
  for (const Case& c : cases) EXPECT_EQ(NameGlob(c.glob).Matches(c.name), c.match) << c.glob << " " << c.name;
}

TEST(NameMatch, APatternOfManyStarsIsQuick) {
  // Backtracking over each star in turn would take 2^40 steps.
  const std::string name(4000, 'a');
  EXPECT_FALSE(NameGlob(std::string(40, '*') + "b").Matches(name));
}

TEST(NameMatch, TrigramsOfTheLiteralRunsFolded) {
  EXPECT_EQ(NameGlob("*Kopie*").Trigrams(), (std::vector<std::string>{"kop", "opi", "pie"}));
  EXPECT_EQ(NameGlob("Übe?sicht").Trigrams(), (std::vector<std::string>{"cht", "ich", "sic", "ube"}));
  EXPECT_EQ(NameGlob("*.jp*").Trigrams(), std::vector<std::string>{".jp"});
  EXPECT_EQ(NameGlob("*.j?g").Trigrams(), std::vector<std::string>{});
  EXPECT_EQ(NameGlob("ab[cd]efg").Trigrams(), std::vector<std::string>{"efg"});
  EXPECT_EQ(NameGlob("a\\*bc").Trigrams(), (std::vector<std::string>{"*bc", "a*b"}));
  EXPECT_EQ(FoldNameUtf8("Straße ΣΑΣ Ünï"), "strasse σασ uni");
  EXPECT_EQ(CaseFoldedName("Übersicht"), CaseFoldedName("üBERSICHT"));
  EXPECT_NE(CaseFoldedName("Übersicht"), CaseFoldedName("Ubersicht"));
}
