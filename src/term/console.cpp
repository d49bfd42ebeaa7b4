#include "term/console.h"

// Scripted keys arrive only when a screen waits for one: the script is what
// the user types next, not keys typed ahead (a test puts those straight into
// the keyboard queue).
void HeadlessConsole::Poll(std::deque<uint8_t>& q, bool wait) {
  if (!wait) return;
  if (script.empty())
    throw KeyScriptExhausted("the screen waits for a key but the test script has none left");
  q.push_back(script.front());
  script.pop_front();
  // An extended key's two codes arrive together, a character's five too.
  if (q.back() == 0 && !script.empty()) {
    q.push_back(script.front());
    script.pop_front();
    if (q.back() == Key::Char)
      for (int i = 0; i < 3 && !script.empty() && script.front() >= 0x80; ++i) {
        q.push_back(script.front());
        script.pop_front();
      }
  }
}
