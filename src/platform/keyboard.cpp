#include "platform/keyboard.h"

#include "shell/kivol.h"

namespace {
// A screen that polls KeyPressed this often without a key, headless, is
// waiting for a key the script does not hold.
constexpr long kHeadlessSpinLimit = 2'000'000;
}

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
  k.con->Poll(k.kbd.queue, false);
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
    k.con->Poll(k.kbd.queue, true);  // a signal makes a blocking Poll return
    if (k.kbd.checkEnd) k.kbd.checkEnd(k);
  }
}

uint8_t ReadKeyRaw(Kivol& k) {
  WaitForKey(k);
  uint8_t c = k.kbd.queue.front();
  k.kbd.queue.pop_front();
  k.kbd.idlePolls = 0;
  return c;
}

uint8_t ReadKey(Kivol& k) { return ReadKeyRaw(k); }

void FlushKeyboard(Kivol& k) {
  k.con->Poll(k.kbd.queue, false);
  k.kbd.queue.clear();
}
