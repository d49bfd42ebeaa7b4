#include "term/console.h"

#include <algorithm>

// Scripted keys arrive only when a screen waits for one: the script is what
// the user types next, not keys typed ahead (a test puts those straight into
// the keyboard queue).
void HeadlessConsole::Poll(std::deque<uint8_t>& q, bool wait) {
  std::deque<bool> pasted(q.size(), false);
  PollMarked(q, pasted, wait);
}

void HeadlessConsole::PollMarked(std::deque<uint8_t>& q, std::deque<bool>& pasted, bool wait) {
  pasted.resize(q.size(), false);
  if (!wait) return;
  if (script.empty())
    throw KeyScriptExhausted("the screen waits for a key but the test script has none left");
  scriptPasted.resize(std::max(scriptPasted.size(), script.size()), false);
  auto take = [&] {
    q.push_back(script.front());
    pasted.push_back(scriptPasted.front());
    script.pop_front();
    scriptPasted.pop_front();
  };
  if (scriptPasted.front()) {
    while (!script.empty() && scriptPasted.front()) take();
    scriptPasted.resize(script.size(), false);
    return;
  }
  take();
  // An extended key's two codes arrive together.
  if (q.back() == 0 && !script.empty()) take();
  scriptPasted.resize(script.size(), false);
}
