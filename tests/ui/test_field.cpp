// The modern screen's text field: characters the text can hold, the refusal
// of others, a paste taken whole up to the field's length, a row that
// scrolls, and the classic editor's interface kept on the modern screen.
#include <gtest/gtest.h>

#include <string>

#include "cp437/cp437.h"
#include "support/modern_screen.h"
#include "ui/editline.h"
#include "ui/field.h"
#include "ui/video.h"

namespace {

struct FieldTest : ::testing::Test {
  Kivol k;
  void SetUp() override { ModernHeadless(k, 80, 25); }
  // Codes straight into the keyboard, as the terminal sends them.
  void Queue(std::u32string_view text, bool pasted) {
    for (char32_t c : text) {
      std::deque<uint8_t> q;
      if (c < 0x80) {
        q.push_back(static_cast<uint8_t>(c));
      } else {
        q.push_back(0);
        PushCharCodes(q, c);
      }
      for (uint8_t b : q) {
        k.term.kbd.queue.push_back(b);
        k.term.kbd.pasted.push_back(pasted);
      }
    }
  }
  int Edit(std::u32string& value, FieldChars chars, size_t maxChars, int cells, bool beneath = false) {
    FieldSpec spec;
    spec.chars = chars;
    spec.maxChars = maxChars;
    spec.place = [=] { return FieldPlace{beneath, 10, 5, cells}; };
    spec.pageKeysEnd = true;
    return EditField(k, value, spec);
  }
};

}  // namespace

// A text catalog keeps code page 437: ä, ß, é, ñ, Σ go in; €, 東 and 😀 are
// refused with a note on the bottom row (and a tone), which the next key
// takes away; nothing typed after them is lost.
TEST(Field, ACodePageFieldRefusesWhatTheCodePageLacksAndSaysSo) {
  Kivol k;
  Snapshots shots;
  shots.Install(k, 80, 25);
  FieldSpec spec;
  spec.place = [] { return FieldPlace{false, 10, 5, 40}; };
  std::u32string v;
  shots.Script(Keys().chars(U"\u00E4\u00DF\u20AC\u00E9\u00F1\u03A3\u6771\U0001F600x").enter());
  EXPECT_EQ(EditField(k, v, spec), Key::Enter);
  EXPECT_EQ(v, U"\u00E4\u00DF\u00E9\u00F1\u03A3x");
  EXPECT_EQ(Cp437Of(v), "\x84\xE1\x82\xA4\xE4x");
  EXPECT_EQ(shots.bells, 3);
  // The picture at each key wait: the note stands until the next key.
  ASSERT_EQ(shots.shots.size(), 10u);
  EXPECT_EQ(GridRowTrim(shots.shots[2], 25), "");
  EXPECT_EQ(GridRowTrim(shots.shots[3], 25), " \"\u20AC\" CANNOT BE KEPT IN THIS CATALOG");
  EXPECT_EQ(GridRowTrim(shots.shots[4], 25), "");
  EXPECT_EQ(GridRowTrim(shots.shots[7], 25), " \"\u6771\" CANNOT BE KEPT IN THIS CATALOG");
  EXPECT_EQ(GridRowTrim(shots.shots[8], 25), " \"\U0001F600\" CANNOT BE KEPT IN THIS CATALOG");
  EXPECT_EQ(GridRowTrim(shots.shots[9], 25), "");
  EXPECT_EQ(GridText(shots.shots[9], 10, 5, 8), "\u00E4\u00DF\u00E9\u00F1\u03A3x  ");
}

// A field of any character takes wide ones; the row scrolls to keep the
// cursor inside, never cutting a character in two.
TEST_F(FieldTest, AnyCharacterAndARowThatScrolls) {
  std::u32string v;
  const std::u32string typed = U"/media/\u6771\u4EAC\u65C5\u884C 2020/\U0001F600 party";
  k.Script(Keys().chars(typed));
  EXPECT_THROW(Edit(v, FieldChars::Unicode, 4096, 12), KeyScriptExhausted);
  EXPECT_EQ(v, typed);
  // The last cells: the end of the text, the cursor after it.
  // Scrolled to its end: as much as fits before the cursor's cell.
  EXPECT_EQ(FrameText(k, 10, 5, 12), "20/\U0001F600 party ");
  EXPECT_EQ(k.term.scr.curCol, 5 + 11);
  k.Script(Keys().ext(Key::Home).enter());
  Edit(v, FieldChars::Unicode, 4096, 12);
  EXPECT_EQ(FrameText(k, 10, 5, 12), "/media/\u6771\u4EAC ");  // 東京 fills 12-15, 旅 would not fit
}

// A paste goes in whole, as far as the field's length: the rest is left
// out (the classic editor let the last cell take each further character).
TEST_F(FieldTest, APasteGoesInWholeUpToTheLength) {
  std::u32string v;
  Queue(U"Gr\u00FC\u00DFe aus K\u00F6ln, Regal 3", true);
  k.Script(Keys().enter());
  EXPECT_EQ(Edit(v, FieldChars::Cp437, 12, 12), Key::Enter);
  EXPECT_EQ(v, U"Gr\u00FC\u00DFe aus K\u00F6");
  EXPECT_TRUE(k.term.kbd.queue.empty());
  // Typed ahead, it is dropped, as it always was; pasted, it is typed.
  std::u32string w;
  Queue(U"xy", false);
  Queue(U"\u00E9t\u00E9", true);
  k.Script(Keys().enter());
  Edit(w, FieldChars::Cp437, 80, 40);
  EXPECT_EQ(w, U"\u00E9t\u00E9");
}

TEST_F(FieldTest, TheEditingKeys) {
  struct Case {
    const char* what;
    std::u32string initial;
    Keys keys;
    std::u32string want;
    int exit;
  } cases[] = {
      {"typed at the start", U"bc", Keys().ch('a').enter(), U"abc", Key::Enter},
      {"End, then typed", U"ab", Keys().ext(Key::End).ch(U'\u00E7').enter(), U"ab\u00E7", Key::Enter},
      {"Left, Backspace", U"abc", Keys().ext(Key::End).ext(Key::Left).key(Key::Backspace).enter(), U"ac", Key::Enter},
      {"Del", U"abc", Keys().ext(Key::Right).ext(Key::Del).enter(), U"ac", Key::Enter},
      {"Alt-C empties", U"abc", Keys().ext(Key::AltC).ch('z').enter(), U"z", Key::Enter},
      {"Esc gives back the text", U"abc", Keys().ch('z').esc(), U"abc", Key::Esc},
      {"PgUp ends as 1", U"abc", Keys().ext(Key::PgUp), U"abc", 1},
      {"PgDn ends as 2", U"abc", Keys().ch('q').ext(Key::PgDn), U"qabc", 2},
      {"a full field takes no more", U"abcd", Keys().ch('z').enter(), U"abcd", Key::Enter},
  };
  for (const Case& c : cases) {
    Kivol fresh;
    ModernHeadless(fresh, 80, 25);
    fresh.Script(c.keys);
    FieldSpec spec;
    spec.chars = FieldChars::Cp437;
    spec.maxChars = 4;
    spec.place = [] { return FieldPlace{false, 5, 5, 10}; };
    spec.pageKeysEnd = true;
    std::u32string v = c.initial;
    EXPECT_EQ(EditField(fresh, v, spec), c.exit) << c.what;
    EXPECT_EQ(v, c.want) << c.what;
  }
}

// A field beneath the screen's cells draws there, with the cursor in the
// terminal's cells, and again where the new size puts it after a resize.
TEST_F(FieldTest, AFieldBeneathFollowsAResize) {
  FieldSpec spec;
  spec.chars = FieldChars::Unicode;
  spec.maxChars = 80;
  spec.place = [this] { return FieldPlace{true, k.term.scr.rows - 5, k.term.scr.cols - 20, 15}; };
  SeeThroughRows(k.term.scr, 3, 22);
  std::u32string v;
  k.Script(Keys().chars(U"K\u00F6ln"));
  EXPECT_THROW(EditField(k, v, spec), KeyScriptExhausted);
  EXPECT_EQ(FrameText(k, 20, 60, 4), "K\u00F6ln");
  EXPECT_EQ(k.term.scr.cellCursorRow, 20);
  EXPECT_EQ(k.term.scr.cellCursorCol, 64);
  k.term.headless.cols = 120;
  k.term.headless.rows = 40;
  k.Script(Keys().enter());
  EditField(k, v, spec);  // the size is taken at the first key wait
  ASSERT_EQ(k.term.scr.cols, 120);
  EXPECT_EQ(FrameText(k, 35, 100, 4), "K\u00F6ln");
  EXPECT_EQ(k.term.scr.cellCursorRow, 0);  // the field has ended: the cursor is the screen's again
}

// EditLine on the modern screen: the same value of code page 437 bytes and
// ending keys as on the classic screen, with the characters of the code page.
TEST_F(FieldTest, TheClassicEditorOnTheModernScreen) {
  k.Script(Keys().chars(U"Stra\u00DFe").enter());
  SetCursorPos(k.term, 24, 22);
  std::string v;
  EditLine(k, v, 39);
  EXPECT_EQ(v, "Stra\xE1" "e");
  EXPECT_EQ(EditExitKey(k), Key::Enter);
  EXPECT_EQ(FrameText(k, 25 - 1, 22, 6), "Stra\u00DFe");
  k.Script(Keys().ch('x').esc());
  EditLine(k, v, 39);
  EXPECT_EQ(v, "\x1B");
  EXPECT_EQ(EditExitKey(k), Key::Esc);
}
