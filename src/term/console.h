// The backend behind the cell screen and the keyboard: a real terminal or a
// headless script for tests.
#pragma once
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct Screen;

// Thrown by the headless backend when a screen waits for a key that the
// test script does not hold: the test fails instead of hanging.
struct KeyScriptExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ConsoleBackend {
  virtual ~ConsoleBackend() = default;
  // Append the PC key codes that have arrived to q; with wait, block until
  // at least one has or a signal arrives (the caller then looks again).
  virtual void Poll(std::deque<uint8_t>& q, bool wait) = 0;
  // Poll, flagging each code appended to q in pasted (which holds one flag
  // per code of q): true for a code that came inside a paste. Backends that
  // know no pasting flag every code as typed.
  virtual void PollMarked(std::deque<uint8_t>& q, std::deque<bool>& pasted, bool wait) {
    Poll(q, wait);
    pasted.resize(q.size(), false);
  }
  // Bring the terminal up to date with the screen (only changed cells go out).
  virtual void Present(const Screen& s) {}
  virtual void Bell() {}
  // Hand the terminal to a child program and take it back.
  virtual void Suspend() {}
  virtual void Resume(const Screen& s) {}
  // Whether a key was asked for while none could come (headless only).
  virtual bool Headless() const { return false; }
  // The modern screen: the screen is drawn in the terminal's whole size
  // (Screen::unicode), and characters beyond ASCII come as characters.
  virtual void Modern(bool on) {}
  // The terminal's size in cells; a backend that knows none leaves 80 x 25.
  virtual void Size(int& cols, int& rows) const {}
};

// Keys from a script, delivered only when a screen waits for a key; Present
// counts renders, Bell counts tones.
struct HeadlessConsole : ConsoleBackend {
  std::deque<uint8_t> script;
  // One flag per code from the front of the script: true for a code the
  // terminal would mark as pasted. Codes beyond the flags are typed. A run
  // of pasted codes arrives whole, as a terminal sends a paste.
  std::deque<bool> scriptPasted;
  std::deque<bool> delivered;  // the flags of the codes the last Poll gave
  int presents = 0, bells = 0;
  int cols = 80, rows = 25;  // the terminal's size a test gives the modern screen
  void Poll(std::deque<uint8_t>& q, bool wait) override;
  void PollMarked(std::deque<uint8_t>& q, std::deque<bool>& pasted, bool wait) override;
  void Present(const Screen&) override { ++presents; }
  void Bell() override { ++bells; }
  bool Headless() const override { return true; }
  void Size(int& c, int& r) const override { c = cols; r = rows; }
};

// PC key codes, as the keyboard delivers them (extended keys: 0, then scan code).
namespace Key {
constexpr uint8_t Enter = 13, Esc = 27, Backspace = 8, Tab = 9;
constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79,
                  Down = 80, PgDn = 81, Ins = 82, Del = 83;
constexpr uint8_t F1 = 59, F9 = 67, F10 = 68, AltC = 46;
// On the modern screen a character beyond ASCII comes as an extended key of
// this scan code followed by three codes of 80h and more holding its 21
// bits; reading the scan code takes them too (Keyboard::lastChar).
constexpr uint8_t Char = 0xFF;
}  // namespace Key

// The codes of a character beyond ASCII on the modern screen, after the 0.
inline void PushCharCodes(std::deque<uint8_t>& q, char32_t c) {
  q.push_back(Key::Char);
  q.push_back(static_cast<uint8_t>(0x80 | ((c >> 14) & 0x7F)));
  q.push_back(static_cast<uint8_t>(0x80 | ((c >> 7) & 0x7F)));
  q.push_back(static_cast<uint8_t>(0x80 | (c & 0x7F)));
}

// Builds a key script: text bytes as typed, ext(scan) for an extended key.
struct Keys {
  std::vector<uint8_t> codes;
  Keys& text(const std::string& s) { for (unsigned char c : s) codes.push_back(c); return *this; }
  Keys& key(uint8_t c) { codes.push_back(c); return *this; }
  Keys& ext(uint8_t scan) { codes.push_back(0); codes.push_back(scan); return *this; }
  Keys& enter() { return key(Key::Enter); }
  // A character as the modern screen's keyboard delivers it (ASCII as its
  // byte, anything else as Key::Char).
  Keys& ch(char32_t c) {
    if (c < 0x80) return key(static_cast<uint8_t>(c));
    std::deque<uint8_t> q;
    PushCharCodes(q, c);
    codes.push_back(0);
    codes.insert(codes.end(), q.begin(), q.end());
    return *this;
  }
  Keys& chars(std::u32string_view s) { for (char32_t c : s) ch(c); return *this; }
  Keys& esc() { return key(Key::Esc); }
};
