// The key decoder: terminal byte sequences in, PC key codes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/console.h"
#include "term/keys.h"

namespace {

using Codes = std::vector<uint8_t>;

Codes Ext(uint8_t scan) { return {0, scan}; }

// Decodes bytes as one read, then lets the escape delay pass.
Codes Decode(const std::string& bytes, bool utf8 = true) {
  KeyDecoder d;
  d.utf8 = utf8;
  std::deque<uint8_t> q;
  DecodeKeys(d, bytes, q);
  DecodeTimeout(d, q);
  return Codes(q.begin(), q.end());
}

struct Case {
  const char* what;
  std::string bytes;
  Codes want;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class KeyTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyTable, Decodes) {
  const Case& c = GetParam();
  EXPECT_EQ(Decode(c.bytes), c.want) << c.what;
}

const Case kCases[] = {
    // Ordinary keys arrive as their byte; Enter, Backspace from both forms.
    {"letter", "a", {'a'}},
    {"CR is Enter", "\r", {13}},
    {"LF is Enter", "\n", {13}},
    {"DEL is Backspace", "\x7f", {8}},
    {"BS is Backspace", "\x08", {8}},
    {"Tab", "\t", {9}},
    {"Ctrl-C is a key", "\x03", {3}},
    {"Ctrl-A", "\x01", {1}},
    {"Ctrl-@ is extended 3", std::string(1, '\0'), Ext(3)},
    // Cursor keys, CSI and SS3 forms.
    {"Up", "\x1b[A", Ext(Key::Up)},
    {"Down", "\x1b[B", Ext(Key::Down)},
    {"Right", "\x1b[C", Ext(Key::Right)},
    {"Left", "\x1b[D", Ext(Key::Left)},
    {"Home CSI H", "\x1b[H", Ext(Key::Home)},
    {"End CSI F", "\x1b[F", Ext(Key::End)},
    {"Up SS3", "\x1bOA", Ext(Key::Up)},
    {"Left SS3", "\x1bOD", Ext(Key::Left)},
    {"Home SS3", "\x1bOH", Ext(Key::Home)},
    {"End SS3", "\x1bOF", Ext(Key::End)},
    // The vt220 editing keys, and rxvt's Home/End.
    {"Home 1~", "\x1b[1~", Ext(Key::Home)},
    {"Ins", "\x1b[2~", Ext(Key::Ins)},
    {"Del", "\x1b[3~", Ext(Key::Del)},
    {"End 4~", "\x1b[4~", Ext(Key::End)},
    {"PgUp", "\x1b[5~", Ext(Key::PgUp)},
    {"PgDn", "\x1b[6~", Ext(Key::PgDn)},
    {"Home 7~ rxvt", "\x1b[7~", Ext(Key::Home)},
    {"End 8~ rxvt", "\x1b[8~", Ext(Key::End)},
    // Function keys F1-F10 in xterm, vt220 and linux console forms.
    {"F1 SS3", "\x1bOP", Ext(59)},
    {"F4 SS3", "\x1bOS", Ext(62)},
    {"F1 11~", "\x1b[11~", Ext(59)},
    {"F5 15~", "\x1b[15~", Ext(63)},
    {"F6 17~", "\x1b[17~", Ext(64)},
    {"F10 21~", "\x1b[21~", Ext(68)},
    {"F1 linux", "\x1b[[A", Ext(59)},
    {"F5 linux", "\x1b[[E", Ext(63)},
    // Modifiers give the plain key.
    {"Ctrl-Up", "\x1b[1;5A", Ext(Key::Up)},
    {"Shift-F1", "\x1b[1;2P", Ext(59)},
    {"Ctrl-Del", "\x1b[3;5~", Ext(Key::Del)},
    {"Alt-PgUp", "\x1b[5;3~", Ext(Key::PgUp)},
    {"rxvt Shift-Ins", "\x1b[2$", Ext(Key::Ins)},
    {"rxvt Ctrl-Del", "\x1b[3^", Ext(Key::Del)},
    {"rxvt Shift-Up", "\x1b[a", Ext(Key::Up)},
    {"rxvt Ctrl-Left", "\x1bOd", Ext(Key::Left)},
    // Application keypad.
    {"keypad Enter", "\x1bOM", {13}},
    {"keypad 0", "\x1bOp", {'0'}},
    {"keypad 9", "\x1bOy", {'9'}},
    {"keypad plus", "\x1bOk", {'+'}},
    // Alt plus a letter: 0 and the letter's scan code.
    {"Alt-C", "\x1b" "c", Ext(Key::AltC)},
    {"Alt-Shift-C", "\x1b" "C", Ext(Key::AltC)},
    {"Alt-Q", "\x1bq", Ext(16)},
    {"Alt-A", "\x1b" "a", Ext(30)},
    {"Alt-M", "\x1bm", Ext(50)},
    {"Alt-Z", "\x1bz", Ext(44)},
    {"Alt-O alone", "\x1bO", Ext(24)},
    {"Alt-O then Enter", "\x1bO\r", {0, 24, 13}},
    // Esc: alone, twice, and before a sequence.
    {"lone Esc", "\x1b", {27}},
    {"Esc Esc", "\x1b\x1b", {27, 27}},
    {"Esc then Up", "\x1b\x1b[A", {27, 0, Key::Up}},
    // Sequences the program does not know vanish whole.
    {"unknown tilde code", "\x1b[99~", {}},
    {"F11", "\x1b[23~", {}},
    {"device attributes reply", "\x1b[?1;2c", {}},
    {"focus in", "\x1b[I", {}},
    {"shift-Tab", "\x1b[Z", {}},
    {"intermediate byte", "\x1b[1 q", {}},
    {"unknown SS3", "\x1bOz", {}},
    {"Alt-digit", "\x1b" "1", {}},
    {"Alt-Enter", "\x1b\r", {}},
    {"unknown then a key", "\x1b[99~x", {'x'}},
    {"CSI started, never ended", "\x1b[12", {}},
    {"CSI broken by a control key", "\x1b[1\x03", {3}},
    {"keys around a sequence", "ab\x1b[Ac", {'a', 'b', 0, Key::Up, 'c'}},
    // UTF-8 characters become their code page 437 byte, or nothing.
    {"e acute", "\xc3\xa9", {0x82}},
    {"u diaeresis", "\xc3\xbc", {0x81}},
    {"C cedilla", "\xc3\x87", {0x80}},
    {"sharp s", "\xc3\x9f", {0xE1}},
    {"pound", "\xc2\xa3", {0x9C}},
    {"light shade", "\xe2\x96\x91", {0xB0}},
    {"no such glyph: euro", "\xe2\x82\xac", {}},
    {"emoji", "\xf0\x9f\x98\x80", {}},
    {"smiley glyph would be Ctrl-A", "\xe2\x98\xba", {}},
    {"house glyph would be DEL", "\xe2\x8c\x82", {}},
    {"stray continuation byte", "x\x80y", {'x', 'y'}},
    {"invalid lead byte", "\xff", {}},
    {"broken character", "\xc3(", {'('}},
    {"overlong slash", "\xe0\x80\xaf", {}},
    {"character cut off at the end", "a\xe2\x96", {'a'}},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string s = i.param.what;  // the case's name, as gtest allows it
                           for (char& ch : s) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

TEST(KeyDecoder, Latin1TerminalBytesAreCharacters) {
  EXPECT_EQ(Decode("\xe9", false), Codes{0x82});
  EXPECT_EQ(Decode("\xa0", false), Codes{0xFF});
  EXPECT_EQ(Decode("\xfc" "a", false), (Codes{0x81, 'a'}));
}

// Terminals split keys across reads; what is pending waits for the rest.
TEST(KeyDecoder, KeysSplitAcrossReads) {
  struct Split {
    std::vector<std::string> parts;
    Codes want;
  };
  const Split splits[] = {
      {{"\x1b", "[A"}, Ext(Key::Up)},
      {{"\x1b[", "1;", "5A"}, Ext(Key::Up)},
      {{"\x1bO", "P"}, Ext(59)},
      {{"\x1b[1", "5~"}, Ext(63)},
      {{"\x1b[", "[", "B"}, Ext(60)},
      {{"\xe2", "\x96", "\x91"}, {0xB0}},
      {{"x\xc3", "\xa9y"}, {'x', 0x82, 'y'}},
      // A sequence that grows without end is swallowed up to its final byte.
      {{"\x1b[" + std::string(40, '1'), "111;5A", "x"}, {'x'}},
  };
  for (const Split& s : splits) {
    KeyDecoder d;
    std::deque<uint8_t> q;
    for (const std::string& p : s.parts) DecodeKeys(d, p, q);
    EXPECT_FALSE(DecoderPending(d));
    EXPECT_EQ(Codes(q.begin(), q.end()), s.want) << s.parts[0];
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
  KeyDecoder d;
  std::deque<uint8_t> q;
  DecodeKeys(d, "\x1b", q);
  EXPECT_TRUE(q.empty());  // could still be the start of a sequence
  EXPECT_TRUE(DecoderPending(d));
  DecodeTimeout(d, q);
  EXPECT_EQ(Codes(q.begin(), q.end()), Codes{27});
  EXPECT_FALSE(DecoderPending(d));
  // After the timeout the decoder starts afresh: "[A" is two characters.
  DecodeKeys(d, "[A", q);
  EXPECT_EQ(Codes(q.begin(), q.end()), (Codes{27, '[', 'A'}));
}

// Pasted text between the terminal's marks: characters only, each flagged
// as pasted; what comes around the marks is typed.
TEST(KeyDecoder, BracketedPaste) {
  struct Paste {
    const char* what;
    std::vector<std::string> parts;
    Codes want;
    std::string flags;  // one per code: p pasted, t typed
  };
  const Paste pastes[] = {
      {"plain text", {"\x1b[200~Box 3\x1b[201~"}, {'B', 'o', 'x', ' ', '3'}, "ppppp"},
      {"typed around it", {"a\x1b[200~b\x1b[201~c"}, {'a', 'b', 'c'}, "tpt"},
      {"control characters dropped", {"\x1b[200~a\r\nb\tc\x7f\x01\x1b\x1b[201~"}, {'a', 'b', 'c'}, "ppp"},
      {"a key sequence is only text", {"\x1b[200~\x1b[Ax\x1b[201~"}, {'[', 'A', 'x'}, "ppp"},
      {"UTF-8 to code page 437", {"\x1b[200~\xc3\xa9\xe2\x82\xac\xc3\xbc\x1b[201~"}, {0x82, 0x81}, "pp"},
      {"marks cut between reads", {"\x1b[20", "0~ab\x1b[2", "01~c"}, {'a', 'b', 'c'}, "ppt"},
      {"a character cut between reads", {"\x1b[200~\xc3", "\xa9\x1b[201~"}, {0x82}, "p"},
      {"paste over several reads", {"\x1b[200~a", "b", "c\x1b[201~\r"}, {'a', 'b', 'c', 13}, "pppt"},
      {"empty paste", {"\x1b[200~\x1b[201~x"}, {'x'}, "t"},
      {"a stray end mark is nothing", {"\x1b[201~x"}, {'x'}, "t"},
  };
  for (const Paste& c : pastes) {
    KeyDecoder d;
    std::deque<uint8_t> q;
    std::deque<bool> flags;
    for (const std::string& p : c.parts) DecodeKeys(d, p, q, &flags);
    EXPECT_FALSE(DecoderPending(d)) << c.what;
    EXPECT_FALSE(d.inPaste) << c.what;
    EXPECT_EQ(Codes(q.begin(), q.end()), c.want) << c.what;
    std::string got;
    for (bool f : flags) got += f ? 'p' : 't';
    EXPECT_EQ(got, c.flags) << c.what;
  }
}

// An ESC waiting at the end of a read inside a paste is never the Esc key;
// a paste that loses its end mark gives the keyboard back.
TEST(KeyDecoder, PasteTimeouts) {
  KeyDecoder d;
  std::deque<uint8_t> q;
  DecodeKeys(d, "\x1b[200~a\x1b", q);
  EXPECT_TRUE(DecoderPending(d));
  DecodeTimeout(d, q);
  EXPECT_EQ(Codes(q.begin(), q.end()), Codes{'a'});
  EXPECT_TRUE(d.inPaste);
  DecodePasteTimeout(d);
  DecodeKeys(d, "\r", q);
  EXPECT_EQ(Codes(q.begin(), q.end()), (Codes{'a', 13}));
}

TEST(KeyDecoder, AltLetterScanCodes) {
  const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const uint8_t first[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i]; ++i) {
      EXPECT_EQ(AltLetterScan(rows[r][i]), first[r] + i) << rows[r][i];
      EXPECT_EQ(AltLetterScan(rows[r][i] + 32), first[r] + i) << rows[r][i];
    }
  EXPECT_EQ(AltLetterScan('1'), 0);
  EXPECT_EQ(AltLetterScan('['), 0);
}

}  // namespace

// On the modern screen every character beyond ASCII comes as Key::Char and
// its 21 bits, whether code page 437 has it or not; a character cut across
// two reads waits for its last byte; inside a paste it is marked as pasted.
TEST(KeyDecoder, TheModernScreenGetsEveryCharacter) {
  auto decode = [](std::initializer_list<std::string> reads, std::deque<bool>* pasted = nullptr) {
    KeyDecoder d;
    d.chars = true;
    std::deque<uint8_t> q;
    for (const std::string& r : reads) DecodeKeys(d, r, q, pasted);
    DecodeTimeout(d, q);
    return Codes(q.begin(), q.end());
  };
  auto ch = [](char32_t c) {
    std::deque<uint8_t> q{0};
    PushCharCodes(q, c);
    return Codes(q.begin(), q.end());
  };
  auto join = [](std::initializer_list<Codes> parts) {
    Codes all;
    for (const Codes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  EXPECT_EQ(decode({"a\xC3\xA9"}), join({{'a'}, ch(U'\u00E9')}));                 // é, which the code page has
  EXPECT_EQ(decode({"\xE2\x82\xAC"}), ch(U'\u20AC'));                             // €, which it lacks
  EXPECT_EQ(decode({"\xE6\x9D", "\xB1"}), ch(U'\u6771'));                         // 東 in two reads
  EXPECT_EQ(decode({"\xF0\x9F\x98\x80\x1b[A"}), join({ch(U'\U0001F600'), Ext(Key::Up)}));
  EXPECT_EQ(decode({"\xC2\x9B"}), Codes{});  // a C1 control code is no key
  std::deque<bool> pasted;
  EXPECT_EQ(decode({"x\x1b[200~\xC3\x9F\x1b[201~"}, &pasted), join({{'x'}, ch(U'\u00DF')}));
  EXPECT_EQ(pasted, (std::deque<bool>{false, true, true, true, true, true}));
  // The classic screen's decoder still gives the byte of the code page.
  EXPECT_EQ(Decode("\xC3\xA9"), Codes{0x82});
}
