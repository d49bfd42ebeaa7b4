/*
 * Runs UpdateScreen against a scripted console and checks what it drew and what state it left in
 * the Kivol object. Where the drawing matters while the screen is still open, a local
 * ConsoleBackend copies the text inside Poll, the moment the screen blocks for a key, and then
 * supplies the next key. The other tests queue their keys up front and look only at the result.
 * Each test resets the catalog before opening the screen.
 */
#include <gtest/gtest.h>

#include "update/update.h"
#include "diskread/diskread_test.h"
#include "support/screen_test.h"
#include "ui/primitives.h"

TEST(UpdateScreen, LayoutAndSwitches) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  k.cat.CatalogFileName = "MY.CAT";
  k.rd.LastVolumeRead = "PROJECTS";
  k.set.def.ExcludeActive = true;
  k.set.def.IncludeActive = true;
  k.set.def.ArchiveRead = false;
  // The screen is inspected when it waits for the second key.
  struct Probe : ConsoleBackend {
    Kivol* k;
    std::vector<std::string> rows[2];
    int polls = 0;
    std::deque<uint8_t> keys{'b', 0, 'H', Key::Esc};
    void Poll(std::deque<uint8_t>& q, bool wait) override {
      // Looks that do not wait get no key, so polls counts only blocking reads and nothing appears
      // typed ahead.
      if (!wait) return;
      if (polls < 2) for (int r = 1; r <= 25; ++r) rows[polls].push_back(ScrText(*k, r));
      ++polls;
      // Throwing ends a screen that asks for more than the script holds, which would otherwise
      // wait forever.
      if (keys.empty()) throw KeyScriptExhausted("done");
      q.push_back(keys.front());
      keys.pop_front();
    }
  } probe;
  probe.k = &k;
  k.term.con = &probe;
  UpdateScreen(k);
  // probe is destroyed before k, so k must not keep pointing at it.
  k.term.con = &k.term.headless;
  // Rows and columns count from 1 but indexes from 0: s[16].substr(19, 28) is row 17 from column
  // 20.
  const auto& s = probe.rows[0];
  EXPECT_EQ(s[3].substr(9, 59), "\xDA" + std::string(57, '\xC4') + "\xBF");
  // The 23-character title with 17 blanks on either side fills the 57 columns between the borders.
  EXPECT_EQ(s[4].substr(9, 59), "\xB3" + std::string(17, ' ') + "Read disks into catalog" + std::string(17, ' ') + "\xB3");
  EXPECT_EQ(s[6].substr(9, 19), "\xB3  Catalog file  : ");
  EXPECT_EQ(s[6].substr(28, 6), "MY.CAT");
  EXPECT_EQ(s[7].substr(10, 30), "  Last Vol. Read: PROJECTS    ");
  EXPECT_EQ(s[8].substr(10, 20), "  Source drive  :   ");
  EXPECT_EQ(s[9].substr(9, 59), "\xC3" + std::string(57, '\xC4') + "\xB4");
  EXPECT_EQ(s[19].substr(9, 59), "\xC0" + std::string(57, '\xC4') + "\xD9");
  EXPECT_EQ(s[12].substr(12, 32), "Press A-D to select source drive");
  EXPECT_EQ(s[14].substr(12, 46), "Press <ENTER> to begin reading source diskette");
  EXPECT_EQ(s[16].substr(19, 28), "      Exclude mask: Active  ");
  EXPECT_EQ(s[17].substr(19, 28), "      Include mask: Active  ");
  EXPECT_EQ(s[18].substr(19, 35), "NOT   Reading Contents of Archives ");
  EXPECT_EQ(s[23].substr(64, 13), "<ESC> to exit");
  // 'b' became the source; the Up key that followed did not choose H.
  EXPECT_EQ(probe.rows[1][8].substr(28, 1), "B");
  EXPECT_EQ(probe.polls, 4);  // ESC left the screen, the script did not run out
  // Leaving clears the box to the screen background.
  EXPECT_EQ(ScrText(k, 9, 10, 61), std::string(61, ' '));
  // The high four bits of a text attribute hold the background colour.
  EXPECT_EQ(ScrAttr(k, 9, 10) >> 4, k.set.def.Colors[ScreenBackground]);
}

TEST(UpdateScreen, InactiveSwitchesAndArchiveReading) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  struct Probe : ConsoleBackend {
    Kivol* k;
    std::string r17, r18, r19;
    void Poll(std::deque<uint8_t>& q, bool wait) override {
      if (!wait) return;
      r17 = ScrText(*k, 17, 20, 28);
      r18 = ScrText(*k, 18, 20, 28);
      r19 = ScrText(*k, 19, 20, 35);
      q.push_back(Key::Esc);
    }
  } probe;
  probe.k = &k;
  k.term.con = &probe;
  UpdateScreen(k);
  k.term.con = &k.term.headless;
  // No switch is set in this test, so these rows show the defaults.
  EXPECT_EQ(probe.r17, "      Exclude mask: Inactive");
  EXPECT_EQ(probe.r18, "      Include mask: Inactive");
  EXPECT_EQ(probe.r19, "      Reading Contents of Archives ");
}

TEST(UpdateScreen, EnterWithoutSourceAndTypedAheadEscape) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  // ENTER with no source does nothing; an ESC with a key typed after it
  // keeps the screen open; the last ESC leaves.
  k.Script(Keys().enter().esc());
  k.term.kbd.queue.push_back(Key::Esc);
  k.term.kbd.queue.push_back('x');
  UpdateScreen(k);
  EXPECT_EQ(k.rd.LastVolumeRead, "<none>");
  // The 'x' must be consumed as well, not left waiting for the next reader of the keyboard.
  EXPECT_TRUE(k.term.kbd.queue.empty());
  EXPECT_FALSE(k.cat.CatalogChanged);
}

TEST(UpdateScreen, AnyLetterIsASourceAndAMissingDriveReadsNothing) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  k.rd.LastVolumeRead = "EARLIER";
  k.Script(Keys().key('q').enter().esc());
  UpdateScreen(k);
  EXPECT_EQ(k.rd.LastVolumeRead, "EARLIER");
  EXPECT_FALSE(k.cat.Root->FirstChild);
  EXPECT_EQ(ScrText(k, 24, 30, 14), " <ESC> to exit");  // the read was tried
}
