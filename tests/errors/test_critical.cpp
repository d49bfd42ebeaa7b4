/*
 * Drives the critical-error dialogue with hand-built device errors and scripted keys, then checks
 * the answer, the text of the box and the state left behind. The terminal is joined to a
 * CapturingConsole: its script supplies the keys, and its last shown screen is what the text
 * checks read, because the box is gone from the live screen once the handler returns. The box
 * tests call CriticalErrorHandler directly, except the start-up one, which goes through
 * ReportDeviceError and so covers the installed hook too. The closing test checks the text tables
 * with no console at all.
 */
#include <gtest/gtest.h>

#include "errors/handlers.h"
#include "dos/runerror.h"
#include "errors/capture.h"
#include "ui/primitives.h"
#include "ui/video.h"

namespace {

struct CriticalBox : ::testing::Test {
  // Declared before k, so it is destroyed after the Kivol whose terminal points at it.
  CapturingConsole cap;
  Kivol k;
  void SetUp() override { k.term.con = &cap; }
  // Appends to the script, so keys must be queued before the handler call that is to read them.
  void Type(const Keys& keys) {
    for (uint8_t c : keys.codes) cap.script.push_back(c);
  }
  std::string Row(int row) { return ShownBoxRow(cap.shown, row); }
  // The text starts at column (80 - length) div 2 of its row.
  void ExpectCentred(int row, const std::string& text) {
    // Integer division rounds down: 48 characters start at column 16, 23 characters at column 28.
    const int col = (80 - static_cast<int>(text.size())) / 2;
    EXPECT_EQ(ShownText(cap.shown, row, col, static_cast<int>(text.size())), text) << "row " << row;
    // The cell to the left must be blank, which catches a longer text that merely contains the
    // expected one. A 48-character text starts at 16, so its left neighbour is the frame in column
    // 15 and is not checked.
    if (col - 1 > 15) {
      EXPECT_EQ(ShownText(cap.shown, row, col - 1, 1), " ") << "row " << row;
    }
  }
};

// Drives count from 0, so 0 is shown as A: and 1 as B:. The character-device fields keep their
// defaults.
DeviceError DiskError(int drive, int area, int code, int ext, int cls, int action) {
  DeviceError e;
  e.disk = true;
  e.drive = drive;
  e.area = area;
  e.code = code;
  e.extCode = ext;
  e.errClass = cls;
  e.action = action;
  return e;
}

}  // namespace

TEST_F(CriticalBox, DiskErrorShowsExtendedTextClassLocationAndAdviceForEachArea) {
  // Area 1 adds no wording after the drive letter; the other areas end in a blank, which counts
  // towards the centring.
  const struct {
    int area;
    const char* location;
  } cases[] = {
      {0, "Hardware Error drive A: dos communications area "},
      {1, "Hardware Error drive A:"},
      {2, "Hardware Error drive A: disk directory area "},
      {3, "Hardware Error drive A: files area "},
  };
  for (const auto& c : cases) {
    Type(Keys().key('r'));
    EXPECT_EQ(CriticalErrorHandler(k, DiskError(0, c.area, 2, 21, 5, 3)), DevAnswer::Retry);
    EXPECT_EQ(ShownText(cap.shown, 15, 15, 19), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4");
    EXPECT_EQ(ShownText(cap.shown, 15, 34, 14), "Critical Error");
    EXPECT_EQ(ShownText(cap.shown, 15, 65, 1), "\xBF");
    EXPECT_EQ(ShownText(cap.shown, 20, 15, 1), "\xC0");
    // The message is a 40-character field with its own padding, so it starts at column (80 - 40) /
    // 2 = 20 whatever its text.
    EXPECT_EQ(ShownText(cap.shown, 16, 20, 40), "          Disk drive not ready          ");
    ExpectCentred(17, c.location);
    ExpectCentred(18, " I)gnore R)etry A)bort F)ail ? ");
    ExpectCentred(19, "Suggested Action: User Action");
    EXPECT_EQ(CellAt(cap.shown, 17, 40).attr, 0x0F);
    EXPECT_EQ(CellAt(cap.shown, 16, 20).attr, 0x0F);
  }
}

TEST_F(CriticalBox, CharacterDeviceShowsClassThenDeviceName) {
  const struct {
    // A std::string rather than a char pointer, so that a name can carry a zero byte. "PRN", a
    // zero and "XYZW" must show as PRN, cut at the zero, while the expected LPT1 line ends in four
    // blanks.
    std::string name;
    const char* location;
  } cases[] = {
      {"LPT1", "Temporary situationcharacter device LPT1    "},
      {std::string("PRN\0XYZW", 8), "Temporary situationcharacter device PRN"},
  };
  for (const auto& c : cases) {
    DeviceError e;
    e.disk = false;
    e.charDevice = true;
    e.device = c.name;
    e.code = 9;
    e.extCode = 28;
    e.errClass = 2;
    e.action = 1;
    Type(Keys().key('f'));
    EXPECT_EQ(CriticalErrorHandler(k, e), DevAnswer::Fail);
    ExpectCentred(16, "          Printer out of paper          ");
    ExpectCentred(17, c.location);
    ExpectCentred(19, "Suggested Action: Retry");
  }
}

TEST_F(CriticalBox, BelowDos3TheCodeGivesTheMessageAndNothingIsSuggested) {
  k.err.DosVersion = 2;
  // The extended fields hold something else: below 3 they are not asked for.
  Type(Keys().key('i'));
  // Code 0 gives the write-protect text although the extended code is 31, and neither class 5 nor
  // action 4 leaves a word on the screen.
  EXPECT_EQ(CriticalErrorHandler(k, DiskError(1, 3, 0, 31, 5, 4)), DevAnswer::Ignore);
  ExpectCentred(16, "          Disk write protected          ");
  ExpectCentred(17, " drive B: files area ");
  ExpectCentred(19, "Suggested Action: ");
  // Trimming the whole row shows that nothing follows the label.
  EXPECT_EQ(Row(19), "Suggested Action:");

  // A block device that is not a disk: drive 2 appears as "disk in C:", with no area and, below
  // DOS 3, no class in front.
  DeviceError block;
  block.disk = false;
  block.charDevice = false;
  block.drive = 2;
  block.code = 7;
  Type(Keys().key('i'));
  CriticalErrorHandler(k, block);
  ExpectCentred(16, " general failure ");
  ExpectCentred(17, " disk in C:");

  // From DOS 3 on the extended code replaces the block device's message.
  k.err.DosVersion = 3;
  // Same error with the extended fields filled in: 31 now supplies the 40-character message and
  // class 13 the "Unknown Error" before the device.
  block.extCode = 31;
  block.errClass = 13;
  Type(Keys().key('i'));
  CriticalErrorHandler(k, block);
  ExpectCentred(16, "            General failure             ");
  ExpectCentred(17, "Unknown Error disk in C:");
}

TEST_F(CriticalBox, OnlyIRAFAnswerInEitherCaseAndAbortOrFailShowTheCursor) {
  const struct {
    uint8_t key;
    DevAnswer answer;
    bool cursor;
  } cases[] = {
      {'i', DevAnswer::Ignore, false}, {'I', DevAnswer::Ignore, false}, {'r', DevAnswer::Retry, false},
      {'R', DevAnswer::Retry, false},  {'a', DevAnswer::Abort, true},   {'A', DevAnswer::Abort, true},
      {'f', DevAnswer::Fail, true},    {'F', DevAnswer::Fail, true},
  };
  for (const auto& c : cases) {
    // Hidden anew for each case, so a visible cursor afterwards can come from nothing but the
    // answer just given.
    SetCursorVisible(k.term, false);
    // Esc, Enter, other letters and extended keys whose scan codes are the
    // answer letters (Ins = 0,82 "R"; PgUp = 0,73 "I") leave the box up.
    Type(Keys().esc().enter().text("xq1 ").ext(Key::Ins).ext(Key::PgUp).ext(Key::Down).key(c.key));
    EXPECT_EQ(CriticalErrorHandler(k, DiskError(0, 3, 2, 21, 5, 3)), c.answer) << c.key;
    // An empty script proves that the rejected keys were read one by one, and that the box did not
    // close before the last key.
    EXPECT_TRUE(cap.script.empty());
    EXPECT_EQ(k.term.scr.cursorVisible, c.cursor) << c.key;
  }
}

TEST_F(CriticalBox, KeysTypedBeforeTheBoxAnswerNothing) {
  // Put in the keyboard queue, not in the console's script, to stand for a key typed ahead. Were
  // it taken as the answer, the result would be Abort instead of Retry.
  k.term.kbd.queue.push_back('a');
  Type(Keys().key('r'));
  EXPECT_EQ(CriticalErrorHandler(k, DiskError(0, 3, 2, 21, 5, 3)), DevAnswer::Retry);
}

TEST_F(CriticalBox, ScreenComesBackExactlyWithDialogAndFreeMemory) {
  ClearArea(k, 1, 1, 80, 22, 0);
  ShowMemFree(k);
  WriteMenuLine(k, 1, 23, "  View  Update  Delete-volumes  Set-defaults");
  // An open dialog straddling the box's top rows and its right edge.
  const int a = WindowAttr(k);
  // The dialog covers rows 13 to 18 and columns 40 to 79; the box covers rows 15 to 20 and columns
  // 15 to 65. Restoring must therefore bring back both dialog cells and background cells.
  FastWrite(k, 13, 40, a, "\xDA" + std::string(38, '\xC4') + "\xBF");
  for (int r = 14; r <= 17; ++r) FastWrite(k, r, 40, a, "\xB3 Catalog file: CATALOG.CAT" + std::string(12, ' ') + "\xB3");
  FastWrite(k, 18, 40, a, "\xC0" + std::string(38, '\xC4') + "\xD9");
  // Inside the area the box covers, so the box's own writing has to be undone for the cursor as
  // well as for the cells.
  SetCursorPos(k.term, 15, 57);
  const Screen before = k.term.scr;
  const int64_t used = k.heap.used;
  Type(Keys().key('r'));
  CriticalErrorHandler(k, DiskError(0, 2, 2, 21, 5, 3));
  // Without this check a handler that drew nothing would pass the comparison of the screens below.
  EXPECT_NE(ShownText(cap.shown, 15, 34, 14), ShownText(before, 15, 34, 14));  // the box was up
  EXPECT_TRUE(SameCells(k.term.scr, before));
  EXPECT_EQ(k.heap.used, used);
  EXPECT_EQ(WhereRow(k.term), 15);
  EXPECT_EQ(WhereCol(k.term), 57);
}

TEST_F(CriticalBox, WithoutBudgetForTheWindowTheRunStopsWithHeapOverflow) {
  // Set relative to what is already used, so the room left is 4003 whatever the set-up has taken.
  // The handler must then leave by a RunTimeError with code 203, not return an answer.
  k.heap.budget = k.heap.used + 4003;
  Type(Keys().key('r'));
  try {
    CriticalErrorHandler(k, DiskError(0, 3, 2, 21, 5, 3));
    FAIL() << "no run-time error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code, 203);
  }
}

TEST_F(CriticalBox, InstalledAtStartUpAndPutBackAtTheEnd) {
  DeviceError e = DiskError(0, 3, 2, 21, 5, 3);
  EXPECT_EQ(ReportDeviceError(k.dos.deviceError, e), DevAnswer::Fail);  // no handler: fails
  // Checked before InitErrorHandling, while the hook is still empty: the report answers Fail by
  // itself and shows nothing.
  EXPECT_FALSE(cap.any);
  InitErrorHandling(k);
  EXPECT_EQ(k.err.DosVersion, 5);
  EXPECT_FALSE(k.term.scr.cursorVisible);
  Type(Keys().key('a'));
  EXPECT_EQ(ReportDeviceError(k.dos.deviceError, e), DevAnswer::Abort);
  EXPECT_TRUE(cap.script.empty());
  // A normal end also takes the hook out again, so the same error must go back to failing without
  // a key.
  EXPECT_EQ(ErrorExitHandler(k, 0, false), 0);
  EXPECT_EQ(ReportDeviceError(k.dos.deviceError, e), DevAnswer::Fail);
}

TEST(DosErrorText, FortyCharactersEachWithTheTextInPlace) {
  for (int c = 0; c <= 89; ++c) EXPECT_EQ(DosErrorText(c).size(), 40u) << c;
  const struct {
    int code;
    // Leading blanks are listed for each text because they do not follow from its length: "No
    // error occured" has 16 characters and would centre with 12, yet 13 are expected.
    int lead;
    const char* text;
  } cases[] = {
      {0, 13, "No error occured"},         {16, 3, "Attempt to remove current directory"},
      {36, 9, "Sharing buffer overflow"},  {37, 16, "Reserved"},
      {49, 16, "Reserved"},                {50, 6, "Network request not supported"},
      {72, 2, "Print or disk re-direction is paused"},
      {79, 16, "Reserved"},                {80, 11, "File already exists"},
      {82, 14, "Cannot make"},             {89, 13, "Undefined Error"},
      {90, 13, "Undefined Error"},         {255, 13, "Undefined Error"},
  };
  for (const auto& c : cases) {
    // For code 82 this is 14 blanks, 11 characters of text and 15 blanks of filling, 40 in all.
    std::string want = std::string(c.lead, ' ') + c.text;
    want.resize(40, ' ');
    EXPECT_EQ(DosErrorText(c.code), want) << c.code;
  }
  EXPECT_EQ(ErrorClassText(11), "Media Error");
  EXPECT_EQ(ErrorClassText(13), "Unknown Error");
  // Numbers just outside the class and action tables give an empty text, unlike DosErrorText,
  // which answers 90 and above with "Undefined Error".
  EXPECT_EQ(ErrorClassText(14), "");
  EXPECT_EQ(ErrorClassText(0), "");
  EXPECT_EQ(ActionText(2), "Delay Retry");
  EXPECT_EQ(ActionText(7), "Retry");
  EXPECT_EQ(ActionText(8), "");
}
