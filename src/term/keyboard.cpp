#include "term/keyboard.h"

#include "run/kivol.h"

namespace {
// A screen that polls KeyPressed this often without a key, headless, is
// waiting for a key the script does not hold.
constexpr long kHeadlessSpinLimit = 2'000'000;

// One paste flag per waiting code: codes put straight into the queue count
// as typed, flags of codes taken some other way are dropped.
void AlignFlags(Keyboard& kb) { kb.pasted.resize(kb.queue.size(), false); }

void Poll(Kivol& k, bool wait) {
  AlignFlags(k.kbd);
  k.con->PollMarked(k.kbd.queue, k.kbd.pasted, wait);
  AlignFlags(k.kbd);
}
}  // namespace

void PresentNow(Kivol& k) {
  k.con->Present(k.scr);
  k.lastPresent = std::chrono::steady_clock::now();
}

void PresentThrottled(Kivol& k) {
  auto now = std::chrono::steady_clock::now();
  if (now - k.lastPresent >= std::chrono::milliseconds(50)) {
    k.con->Present(k.scr);
    k.lastPresent = now;
  }
}

bool KeyPressed(Kivol& k) {
  if (k.kbd.checkEnd) k.kbd.checkEnd(k);
  if (!k.kbd.queue.empty()) { k.kbd.idlePolls = 0; return true; }
  PresentThrottled(k);
  Poll(k, false);
  if (!k.kbd.queue.empty()) { k.kbd.idlePolls = 0; return true; }
  if (k.con->Headless() && ++k.kbd.idlePolls > kHeadlessSpinLimit)
    throw KeyScriptExhausted("a screen polls for a key that the test script does not hold");
  return false;
}

void WaitForKey(Kivol& k) {
  if (k.kbd.checkEnd) k.kbd.checkEnd(k);
  if (!k.kbd.queue.empty()) return;
  PresentNow(k);
  while (k.kbd.queue.empty()) {
    Poll(k, true);  // a signal makes a blocking Poll return
    if (k.kbd.checkEnd) k.kbd.checkEnd(k);
  }
}

uint8_t ReadKeyRaw(Kivol& k) {
  WaitForKey(k);
  AlignFlags(k.kbd);
  uint8_t c = k.kbd.queue.front();
  k.kbd.queue.pop_front();
  k.kbd.pasted.pop_front();
  k.kbd.idlePolls = 0;
  return c;
}

uint8_t ReadKey(Kivol& k) { return ReadKeyRaw(k); }

void FlushKeyboard(Kivol& k) {
  Poll(k, false);
  k.kbd.queue.clear();
  k.kbd.pasted.clear();
}

void FlushTypedAhead(Kivol& k) {
  Poll(k, false);
  std::deque<uint8_t> keep;
  for (size_t i = 0; i < k.kbd.queue.size(); ++i)
    if (k.kbd.pasted[i]) keep.push_back(k.kbd.queue[i]);
  k.kbd.queue = std::move(keep);
  k.kbd.pasted.assign(k.kbd.queue.size(), true);
}

bool TakeWaitingEsc(Kivol& k) {
  Poll(k, false);
  std::deque<uint8_t>& q = k.kbd.queue;
  // Codes in pairs where an extended key's scan code follows its 0.
  for (size_t i = 0; i < q.size(); ++i) {
    if (q[i] == 0) { ++i; continue; }
    if (q[i] == Key::Esc && !k.kbd.pasted[i]) {
      q.erase(q.begin() + static_cast<std::ptrdiff_t>(i));
      k.kbd.pasted.erase(k.kbd.pasted.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}
