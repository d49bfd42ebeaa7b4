// The keyboard as the screens see it: one PC code at a time.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>

struct Console;

struct Keyboard {
  std::deque<uint8_t> queue;  // codes that have arrived and are not yet taken
  // One flag per code from the front of the queue: true for a code that came
  // in a paste. Codes beyond the flags (put straight into the queue) were typed.
  std::deque<bool> pasted;
  long idlePolls = 0;         // KeyPressed calls in a row that found nothing
  // Called at every key poll and wait: the error handling ends the run from
  // here once the terminal has gone or the run was told to stop.
  std::function<void()> checkEnd;
  // The modern screen: the character the last Key::Char stood for, and
  // whether the last code taken was the 0 before an extended key's scan code.
  char32_t lastChar = 0;
  bool afterPrefix = false;
};

// A paste is typing only for a text field: KeyPressed, WaitForKey and
// ReadKey pass over the codes of a paste that wait before the next typed
// key, which are then gone; only ReadTypedOrPasted takes them.
bool KeyPressed(Console& term);        // a typed code is waiting (not taken)
uint8_t ReadKey(Console& term);        // takes the next typed code; extended keys: 0, scan
uint8_t ReadTypedOrPasted(Console& term);  // the next code, typed or pasted (a text field's)
// The character of the Key::Char scan code last taken (modern screen).
char32_t LastChar(const Console& term);
void FlushKeyboard(Console& term);     // discards every waiting code
// Discards the codes typed ahead; those that came in a paste stay, in
// order: pasted text counts as typed one character at a time.
void FlushTypedAhead(Console& term);
// Takes a lone Esc waiting among the keys typed ahead (the other keys stay
// waiting); false when there is none. Does not wait.
bool TakeWaitingEsc(Console& term);
void WaitForKey(Console& term);        // waits until KeyPressed, does not take the key
// Renders the screen if the last render is older than ~50 ms (long work).
void PresentThrottled(Console& term);
void PresentNow(Console& term);
