// The tree's side of the facts table (facts.h): an entry's facts, volume
// facts and store key go when the entry is freed.
#pragma once
#include <cstdint>

void ForgetFactsSlow(uint32_t index);
extern bool g_anyFacts;  // set once any entry had facts or a key
inline void ForgetFacts(uint32_t index) {
  if (g_anyFacts) ForgetFactsSlow(index);
}
