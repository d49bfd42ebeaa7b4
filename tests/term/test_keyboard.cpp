// The keyboard the screens read: pasted codes reach a text field only.
#include <gtest/gtest.h>

#include <string>

#include "term/term.h"

namespace {

// Puts codes straight into the keyboard queue: p for pasted, t for typed.
void Queue(Console& term, const std::string& codes, const std::string& flags) {
  for (size_t i = 0; i < codes.size(); ++i) {
    term.kbd.queue.push_back(static_cast<uint8_t>(codes[i]));
    term.kbd.pasted.push_back(flags[i] == 'p');
  }
}

std::string Waiting(const Console& term) { return std::string(term.kbd.queue.begin(), term.kbd.queue.end()); }

}  // namespace

// Outside a text field a paste waiting before the next typed key is passed
// over and gone; a paste behind a typed key waits for what that key opens.
TEST(Keyboard, PastedCodesAreNoKeysOutsideATextField) {
  struct Case {
    const char* what;
    std::string codes, flags;
    std::string script;   // typed next, when a reader has to wait
    uint8_t read;         // what ReadKey gives
    std::string left;     // what waits after it
  } cases[] = {
      {"a paste before a typed key", "everyX", "pppppt", "", 'X', ""},
      {"a paste behind a typed key stays", "Xab", "tpp", "", 'X', "ab"},
      {"only a paste: the next typed key", "every", "ppppp", "q", 'q', ""},
      {"pastes around typed keys", "aXbYc", "ptptp", "", 'X', "bYc"},
  };
  for (const Case& c : cases) {
    Console term;
    Queue(term, c.codes, c.flags);
    for (char ch : c.script) term.headless.script.push_back(static_cast<uint8_t>(ch));
    EXPECT_EQ(ReadKey(term), c.read) << c.what;
    EXPECT_EQ(Waiting(term), c.left) << c.what;
    EXPECT_EQ(term.kbd.pasted.size(), term.kbd.queue.size()) << c.what;
  }

  // KeyPressed sees no key in a paste, and WaitForKey does not stop at one.
  Console term;
  Queue(term, "ab", "pp");
  EXPECT_FALSE(KeyPressed(term));
  EXPECT_TRUE(term.kbd.queue.empty());
  Queue(term, "abZ", "ppt");
  EXPECT_TRUE(KeyPressed(term));
  WaitForKey(term);
  EXPECT_EQ(Waiting(term), "Z");
  Console waits;
  Queue(waits, "ab", "pp");
  waits.headless.script.push_back('n');
  WaitForKey(waits);
  EXPECT_EQ(Waiting(waits), "n");
}

// A text field takes pasted codes as they come, typed ones too.
TEST(Keyboard, ATextFieldTakesPastedAndTypedCodesInOrder) {
  Console term;
  Queue(term, "abXc", "pptp");
  std::string got;
  for (int i = 0; i < 4; ++i) got.push_back(static_cast<char>(ReadTypedOrPasted(term)));
  EXPECT_EQ(got, "abXc");
  EXPECT_TRUE(term.kbd.pasted.empty());
}

// The headless terminal sends a scripted paste whole, marked, as a real one
// sends it between its marks.
TEST(Keyboard, AScriptedPasteArrivesWholeAndMarked) {
  Console term;
  term.headless.script.push_back('x');
  term.headless.scriptPasted.assign(1, false);
  for (char ch : std::string("abc")) {
    term.headless.script.push_back(static_cast<uint8_t>(ch));
    term.headless.scriptPasted.push_back(true);
  }
  term.headless.script.push_back('y');  // beyond the flags: typed
  EXPECT_EQ(ReadTypedOrPasted(term), 'x');
  EXPECT_EQ(ReadTypedOrPasted(term), 'a');
  EXPECT_EQ(Waiting(term), "bc");  // the rest of the paste came with it
  EXPECT_EQ(ReadKey(term), 'y');
  EXPECT_TRUE(term.headless.script.empty());
}

// A character of the modern screen is read as the extended key Key::Char,
// its codes taken with it, wherever it waits: a reader outside a text field
// takes it as an unknown extended key, a paste of them is passed over whole.
TEST(Keyboard, ACharacterOfTheModernScreenIsReadWhole) {
  Console term;
  term.scr.unicode = true;
  auto queue = [&](char32_t c, bool paste) {
    std::deque<uint8_t> q{0};
    PushCharCodes(q, c);
    for (uint8_t b : q) {
      term.kbd.queue.push_back(b);
      term.kbd.pasted.push_back(paste);
    }
  };
  queue(U'\u6771', false);
  queue(U'\U0001F600', true);
  term.kbd.queue.push_back('z');
  term.kbd.pasted.push_back(false);
  EXPECT_EQ(ReadKey(term), 0);
  EXPECT_EQ(ReadKey(term), Key::Char);
  EXPECT_EQ(LastChar(term), U'\u6771');
  // The pasted emoji waits before a typed key: outside a field it goes whole.
  EXPECT_EQ(ReadKey(term), 'z');
  EXPECT_TRUE(term.kbd.queue.empty());
  queue(U'\u00E4', true);
  EXPECT_EQ(ReadTypedOrPasted(term), 0);
  EXPECT_EQ(ReadTypedOrPasted(term), Key::Char);
  EXPECT_EQ(LastChar(term), U'\u00E4');
  EXPECT_TRUE(term.kbd.queue.empty());
}
