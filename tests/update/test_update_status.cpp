// The Update screen's status rows: the stop question when Esc is typed
// during a read, and which of a drive's diskette images is in it.
#include <gtest/gtest.h>

#include "update/update.h"
#include "diskread/diskread_test.h"
#include "support/screen_test.h"
#include "ui/primitives.h"

namespace {

// Keys typed during the read (delivered to the first look that does not
// wait), then the keys of the questions that follow.
struct DuringRead : ConsoleBackend {
  Kivol* k = nullptr;
  std::deque<uint8_t> typedDuring, answers;
  std::string row23, row24;  // the status rows when the first answer was asked for
  void Poll(std::deque<uint8_t>& q, bool wait) override {
    if (!wait) {
      while (!typedDuring.empty()) { q.push_back(typedDuring.front()); typedDuring.pop_front(); }
      return;
    }
    if (row23.empty()) { row23 = ScrRowTrim(*k, 23); row24 = ScrRowTrim(*k, 24); }
    if (answers.empty()) throw KeyScriptExhausted("no answer left");
    q.push_back(answers.front());
    answers.pop_front();
  }
};

}  // namespace

TEST(StopReading, EscAsksYDiscardsNGoesOn) {
  struct Case {
    const char* what;
    std::deque<uint8_t> typedDuring, answers;
    bool asked, read;
    std::deque<uint8_t> left;  // keys still waiting afterwards
  };
  const Case cases[] = {
      // Other keys are no answer; Y discards the volume being read.
      {"Y stops", {Key::Esc}, {'x', 0, Key::Down, 'y'}, true, false, {}},
      // N reads on; the label dialog follows (Enter: DISK1, N: no label written).
      {"N goes on", {Key::Esc}, {'n', Key::Enter, 'n'}, true, true, {}},
      // Keys other than Esc typed during the read stay waiting for the screen.
      {"typed ahead: asked, the keys stay", {'a', Key::Esc, 'b'}, {'y'}, true, false, {'a', 'b'}},
      // (The label dialog's editor drops the key typed ahead.)
      {"no Esc, no question", {'q'}, {Key::Enter, 'n'}, false, true, {}},
  };
  for (const Case& c : cases) {
    TempDir t;
    for (int d = 0; d < 3; ++d)
      for (int f = 0; f < 3; ++f)
        WriteHostFile(t.path / ("D" + std::to_string(d)) / ("F" + std::to_string(f) + ".TXT"), "x");
    Kivol k;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'D', {t.str()}, err)) << err;
    k.rd.LastVolumeRead = "EARLIER";
    WriteMenuLine(k, 65, 24, "<ESC> to exit");
    DuringRead con;
    con.k = &k;
    con.typedDuring = c.typedDuring;
    con.answers = c.answers;
    k.term.con = &con;
    std::string last = ReadOneVolume(k, "D");
    k.term.con = &k.term.headless;
    EXPECT_TRUE(con.answers.empty()) << c.what;
    EXPECT_EQ(con.row23.find("STOP READING THIS VOLUME ? (Y/N)") != std::string::npos, c.asked) << c.what << ": " << con.row23;
    if (c.asked) {
      EXPECT_EQ(con.row24, "") << c.what;
    }
    EXPECT_EQ(k.term.kbd.queue, c.left) << c.what;
    if (c.read) {
      ASSERT_EQ(ChildNames(k.cat.Root), std::vector<std::string>{"DISK1:"}) << c.what;
      EXPECT_EQ(Children(k.cat.Root->FirstChild).size(), 4u) << c.what << ": every directory read";
      EXPECT_EQ(last, "DISK1") << c.what;
      EXPECT_TRUE(k.cat.CatalogChanged) << c.what;
    } else {
      EXPECT_FALSE(k.cat.Root->FirstChild) << c.what << ": nothing of the volume joins the catalog";
      EXPECT_EQ(last, "EARLIER") << c.what;
      EXPECT_FALSE(k.cat.CatalogChanged) << c.what;
    }
  }
}

// Row 23 names the image in a drive of several while its letter is the
// source, and says when none is left.
TEST(DisketteStatus, NameNumberAndNoMore) {
  TempDir t;
  std::vector<std::string> disks;
  for (const char* n : {"first-disk", "second-disk"}) {
    WriteHostFile(t.path / n / "A.TXT", "x");
    disks.push_back((t.path / n).string());
  }
  WriteHostFile(t.path / "single" / "B.TXT", "x");
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'A', disks, err)) << err;
  ASSERT_TRUE(MapDrive(k.dos, 'B', {(t.path / "single").string()}, err)) << err;
  struct Probe : ConsoleBackend {
    Kivol* k = nullptr;
    std::deque<uint8_t> keys;
    std::vector<std::string> row23;  // at every key the screen waits for
    void Poll(std::deque<uint8_t>& q, bool wait) override {
      if (!wait) return;
      row23.push_back(ScrRowTrim(*k, 23));
      if (keys.empty()) throw KeyScriptExhausted("done");
      q.push_back(keys.front());
      keys.pop_front();
    }
  } probe;
  probe.k = &k;
  // a; read the first (label dialog: Enter, N); read the second; b; a; Esc.
  probe.keys = {'a', Key::Enter, Key::Enter, 'n', Key::Enter, Key::Enter, 'n', 'b', 'a', Key::Esc};
  k.term.con = &probe;
  UpdateScreen(k);
  k.term.con = &k.term.headless;
  const std::vector<std::string> want = {
      "",                                    // no source yet
      "  Drive A: first-disk, 1 of 2",       // A chosen
      "  Drive A: first-disk, 1 of 2",       // and while its label is asked for
      "  Drive A: first-disk, 1 of 2",
      "  Drive A: second-disk, 2 of 2",      // the first joined the catalog
      "  Drive A: second-disk, 2 of 2",
      "  Drive A: second-disk, 2 of 2",
      "  Drive A: no more diskettes",
      "",                                    // B holds one medium only
      "  Drive A: no more diskettes",
  };
  EXPECT_EQ(probe.row23, want);
  EXPECT_EQ(ChildNames(k.cat.Root), (std::vector<std::string>{"DISK1:", "DISK2:"}));
}
