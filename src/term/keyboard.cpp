#include "term/keyboard.h"

#include "term/layers.h"
#include "term/term.h"

namespace {
// A screen that polls KeyPressed this often without a key, headless, is
// waiting for a key the script does not hold.
constexpr long kHeadlessSpinLimit = 2'000'000;

// One paste flag per waiting code: codes put straight into the queue count
// as typed, flags of codes taken some other way are dropped.
void AlignFlags(Keyboard& kb) { kb.pasted.resize(kb.queue.size(), false); }

void Poll(Console& term, bool wait) {
  AlignFlags(term.kbd);
  term.con->PollMarked(term.kbd.queue, term.kbd.pasted, wait);
  AlignFlags(term.kbd);
  FollowTerminalSize(term);  // the modern screen follows a resize at once
}

// Pasted text is typing only for a text field: anywhere else the codes of a
// paste waiting before the next typed key are no keys and go unread.
void DropPasted(Keyboard& kb) {
  AlignFlags(kb);
  while (!kb.queue.empty() && kb.pasted.front()) {
    kb.queue.pop_front();
    kb.pasted.pop_front();
  }
}

// Waits until a code of any kind is waiting, typed or pasted.
void WaitForCode(Console& term) {
  if (term.kbd.checkEnd) term.kbd.checkEnd();
  if (!term.kbd.queue.empty()) return;
  PresentNow(term);
  while (term.kbd.queue.empty()) {
    Poll(term, true);  // a signal makes a blocking Poll return
    if (term.kbd.checkEnd) term.kbd.checkEnd();
  }
}
}  // namespace

void PresentNow(Console& term) {
  term.con->Present(term.scr);
  term.lastPresent = std::chrono::steady_clock::now();
}

void PresentThrottled(Console& term) {
  auto now = std::chrono::steady_clock::now();
  if (now - term.lastPresent >= std::chrono::milliseconds(50)) {
    term.con->Present(term.scr);
    term.lastPresent = now;
  }
}

bool KeyPressed(Console& term) {
  if (term.kbd.checkEnd) term.kbd.checkEnd();
  DropPasted(term.kbd);
  if (!term.kbd.queue.empty()) { term.kbd.idlePolls = 0; return true; }
  PresentThrottled(term);
  Poll(term, false);
  DropPasted(term.kbd);
  if (!term.kbd.queue.empty()) { term.kbd.idlePolls = 0; return true; }
  if (term.con->Headless() && ++term.kbd.idlePolls > kHeadlessSpinLimit)
    throw KeyScriptExhausted("a screen polls for a key that the test script does not hold");
  return false;
}

void WaitForKey(Console& term) {
  for (;;) {
    WaitForCode(term);
    DropPasted(term.kbd);
    if (!term.kbd.queue.empty()) return;
  }
}

uint8_t ReadTypedOrPasted(Console& term) {
  WaitForCode(term);
  AlignFlags(term.kbd);
  Keyboard& kb = term.kbd;
  uint8_t c = kb.queue.front();
  kb.queue.pop_front();
  kb.pasted.pop_front();
  kb.idlePolls = 0;
  if (term.scr.unicode) {
    if (kb.afterPrefix && c == Key::Char) {
      // The character's three codes came with it.
      char32_t ch = 0;
      for (int i = 0; i < 3 && !kb.queue.empty() && kb.queue.front() >= 0x80; ++i) {
        ch = (ch << 7) | (kb.queue.front() & 0x7F);
        kb.queue.pop_front();
        kb.pasted.pop_front();
      }
      kb.lastChar = ch;
    }
    kb.afterPrefix = c == 0 && !kb.afterPrefix;
  }
  return c;
}

char32_t LastChar(const Console& term) { return term.kbd.lastChar; }

uint8_t ReadKey(Console& term) {
  WaitForKey(term);
  return ReadTypedOrPasted(term);
}

void FlushKeyboard(Console& term) {
  Poll(term, false);
  term.kbd.queue.clear();
  term.kbd.pasted.clear();
  term.kbd.afterPrefix = false;
}

void FlushTypedAhead(Console& term) {
  Poll(term, false);
  std::deque<uint8_t> keep;
  for (size_t i = 0; i < term.kbd.queue.size(); ++i)
    if (term.kbd.pasted[i]) keep.push_back(term.kbd.queue[i]);
  term.kbd.queue = std::move(keep);
  term.kbd.pasted.assign(term.kbd.queue.size(), true);
}

bool TakeWaitingEsc(Console& term) {
  Poll(term, false);
  std::deque<uint8_t>& q = term.kbd.queue;
  // Codes in pairs where an extended key's scan code follows its 0.
  for (size_t i = 0; i < q.size(); ++i) {
    if (q[i] == 0) { ++i; continue; }
    if (q[i] == Key::Esc && !term.kbd.pasted[i]) {
      q.erase(q.begin() + static_cast<std::ptrdiff_t>(i));
      term.kbd.pasted.erase(term.kbd.pasted.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}
