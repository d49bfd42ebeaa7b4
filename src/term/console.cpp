#include "term/console.h"

#include <algorithm>

// Scripted keys arrive only when a screen waits for one: the script is what
// the user types next, not keys typed ahead (a test puts those straight into
// the keyboard queue).
void HeadlessConsole::Poll(std::deque<uint8_t>& q, bool wait) {
  delivered.clear();
  if (!wait) return;
  if (script.empty())
    throw KeyScriptExhausted("the screen waits for a key but the test script has none left");
  scriptPasted.resize(std::max(scriptPasted.size(), script.size()), false);
  auto take = [&] {
    q.push_back(script.front());
    delivered.push_back(scriptPasted.front());
    script.pop_front();
    scriptPasted.pop_front();
  };
  if (scriptPasted.front()) {
    while (!script.empty() && scriptPasted.front()) take();
  } else {
    take();
    // An extended key's two codes arrive together, a character's five too.
    if (q.back() == 0 && !script.empty()) {
      take();
      if (q.back() == Key::Char)
        for (int i = 0; i < 3 && !script.empty() && script.front() >= 0x80; ++i) take();
    }
  }
  scriptPasted.resize(script.size(), false);
}

// Through Poll, which a test's console may wrap.
void HeadlessConsole::PollMarked(std::deque<uint8_t>& q, std::deque<bool>& pasted, bool wait) {
  pasted.resize(q.size(), false);
  delivered.clear();
  const size_t before = q.size();
  Poll(q, wait);
  for (size_t i = 0; before + i < q.size(); ++i) pasted.push_back(i < delivered.size() && delivered[i]);
}
