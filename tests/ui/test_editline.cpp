/*
 * Runs the line editor against scripted keys and checks the value it leaves, the exit key it
 * records and the cells it draws. A test sets up a fresh Kivol, loads the keys, puts the cursor
 * where the field is to begin and then calls EditLine, which edits the string in place. Keys have
 * to be loaded before that call, since it returns only after an ending key. Positions are given as
 * row, then column.
 */
#include <gtest/gtest.h>

#include "support/screen_test.h"
#include "ui/editline.h"
#include "ui/primitives.h"
#include "ui/video.h"
#include "support/builtin_colors.h"

namespace {

struct EditCase {
  const char* name;
  std::string initial;
  int maxLen;
  Keys keys;
  std::string expect;
  int exitKey;
};

// The keys are scripted first and the cursor placed at row 10, column 5, because EditLine takes
// its field position from the cursor. It works on a copy, so the case table stays unchanged.
std::string RunEdit(const EditCase& c, Kivol& k) {
  k.Script(c.keys);
  SetCursorPos(k.term, 10, 5);
  std::string v = c.initial;
  EditLine(k, v, c.maxLen);
  return v;
}

}  // namespace

TEST(EditLine, KeyTable) {
  // Insertion pushes the tail right and cuts it at maxLen: X before ABC in 3 cells gives XAB. With
  // the cursor on the last cell of a full field, a key replaces that cell, so ABC becomes ABZ.
  // Three Rights on AB put the cursor at offset 3, and the gap at offset 2 is filled with a blank.
  const EditCase cases[] = {
      {"enter keeps value, cut", "HELLOWORLD", 5, Keys().enter(), "HELLO", 13},
      {"esc gives ESC text", "ABC", 10, Keys().text("xy").esc(), "\x1B", 27},
      {"pgup ends", "ABC", 10, Keys().text("Z").ext(Key::PgUp), "ZABC", 1},
      {"pgdn ends", "ABC", 10, Keys().ext(Key::PgDn), "ABC", 2},
      {"ctrl-a ctrl-b end", "Q", 10, Keys().key(2), "Q", 2},
      {"insert at start", "BC", 10, Keys().text("A").enter(), "ABC", 13},
      {"full field: last falls off", "ABC", 3, Keys().text("X").enter(), "XAB", 13},
      {"typing on last cell replaces", "ABC", 3, Keys().ext(Key::End).text("Z").enter(), "ABZ", 13},
      {"right past end pads", "AB", 10, Keys().ext(Key::Right).ext(Key::Right).ext(Key::Right).text("X").enter(), "AB X", 13},
      {"end after last non-blank", "ABC  ", 10, Keys().ext(Key::End).text("D").enter(), "ABCD  ", 13},
      {"end on blank value", "   ", 10, Keys().ext(Key::End).text("D").enter(), "D   ", 13},
      {"backspace at start", "AB", 10, Keys().key(8).enter(), "AB", 13},
      {"backspace single char", "A", 10, Keys().key(8).enter(), "", 13},
      {"backspace removes left", "ABC", 10, Keys().ext(Key::End).key(8).enter(), "AB", 13},
      {"del at end does nothing", "ABC", 10, Keys().ext(Key::End).ext(Key::Del).enter(), "ABC", 13},
      {"del under cursor", "ABC", 10, Keys().ext(Key::Del).enter(), "BC", 13},
      {"alt-c empties", "ABC", 10, Keys().ext(Key::AltC).text("Z").enter(), "Z", 13},
      {"high char ignored", "A", 10, Keys().key(0x82).key(0x81).enter(), "\x81" "A", 13},
  };
  for (const auto& c : cases) {
    Kivol k;
    EXPECT_EQ(RunEdit(c, k), c.expect) << c.name;
    EXPECT_EQ(k.ui.EditExitKey, c.exitKey) << c.name;
    EXPECT_FALSE(k.term.scr.cursorVisible) << c.name;
  }
}

TEST(EditLine, OneLineDrawsInPlaceWithScreenColours) {
  Kivol k;
  // The prompt is 21 characters long and leaves the cursor after it, so the field starts at column
  // 22.
  WriteMenuLine(k, 1, 23, "enter search string: ");
  k.Script(Keys().text("ab").key(8).enter());
  std::string v;
  EditLine(k, v, 39);
  EXPECT_EQ(v, "a");
  EXPECT_EQ(ScrText(k, 23, 22, 3), "a  ");  // the deleted b was blanked
  EXPECT_EQ(ScrAttr(k, 23, 22), kMenuAttr);
}

TEST(EditLine, TwoLineMode) {
  std::string forty(40, 'a');
  {
    Kivol k;  // typing at the end of line 1 continues on line 2
    SetCursorPos(k.term, 11, 35);
    k.Script(Keys().text(forty + "b").enter());
    std::string v;
    EditLine(k, v, 90);
    EXPECT_EQ(v, forty + "b");
    EXPECT_EQ(ScrText(k, 12, 35, 1), "b");
    EXPECT_EQ(ScrAttr(k, 11, 35), kEditFieldAttr);
  }
  {
    Kivol k;  // backspace at the start of line 2 removes line 1's last char
    SetCursorPos(k.term, 11, 35);
    k.Script(Keys().ext(Key::Down).key(8).enter());
    std::string v = forty + "xyz";
    EditLine(k, v, 90);
    EXPECT_EQ(v, std::string(39, 'a') + "xyz");
  }
  {
    Kivol k;  // Down on a short value pads to the cursor on line 2
    SetCursorPos(k.term, 11, 35);
    // A line holds 40 cells: 5 letters and 35 blanks put Q at offset 40.
    k.Script(Keys().ext(Key::Down).text("Q").enter());
    std::string v = "short";
    EditLine(k, v, 90);
    EXPECT_EQ(v, "short" + std::string(35, ' ') + "Q");
  }
  {
    Kivol k;  // End on a full 80-char value: last cell of line 2
    SetCursorPos(k.term, 11, 35);
    k.Script(Keys().ext(Key::End).text("Z").enter());
    std::string v(80, 'm');
    EditLine(k, v, 90);
    EXPECT_EQ(v, std::string(79, 'm') + "Z");
  }
}

// Without an ending key the editor asks for a third key, and the exception turns that wait into a
// test result.
TEST(EditLine, ScriptRunningOutFailsInsteadOfHanging) {
  Kivol k;
  std::string v;
  k.Script(Keys().text("ab"));
  EXPECT_THROW(EditLine(k, v, 10), KeyScriptExhausted);
}

// The editor drops keys typed ahead before each key it reads; pasted text
// is taken whole, as if typed one key at a time, and keys typed ahead
// around it still go.
TEST(EditLine, PastedTextIsTypedTypedAheadIsFlushed) {
  struct Paste {
    const char* what;
    std::string before, pasted, after;  // before and after: typed ahead
    int maxLen;
    std::string expect;
  };
  const std::string long45 = "Box 3, top shelf, behind the red folder, left";
  // In the 12-cell field A to L fill the cells, then M, N, O and P replace the last one in turn,
  // leaving K followed by P.
  const Paste cases[] = {
      {"comment", "x", "Box 3, top shelf", "y", 90, "Box 3, top shelf"},
      {"onto the second line", "", long45, "", 90, long45},
      {"one-line field keeps its length", "", "ABCDEFGHIJKLMNOP", "q", 12, "ABCDEFGHIJKP"},
  };
  for (const Paste& c : cases) {
    Kivol k;
    // The queue and its pasted flags run in parallel, so a flag must be pushed with each byte.
    for (unsigned char ch : c.before) { k.term.kbd.queue.push_back(ch); k.term.kbd.pasted.push_back(false); }
    for (unsigned char ch : c.pasted) { k.term.kbd.queue.push_back(ch); k.term.kbd.pasted.push_back(true); }
    for (unsigned char ch : c.after) { k.term.kbd.queue.push_back(ch); k.term.kbd.pasted.push_back(false); }
    // Enter comes from the script because an unpasted Enter in the queue would be dropped with the
    // keys typed ahead.
    k.Script(Keys().enter());
    SetCursorPos(k.term, 10, 5);
    std::string v;
    EditLine(k, v, c.maxLen);
    EXPECT_EQ(v, c.expect) << c.what;
    EXPECT_TRUE(k.term.kbd.queue.empty()) << c.what;
  }
}
