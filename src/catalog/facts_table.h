// The tree's side of the facts table (facts.h): an entry's facts, volume
// facts and store key go when the entry is freed. A bit an entry tells
// which entries have any, so that freeing the others costs nothing.
#pragma once
#include <cstdint>
#include <vector>

void ForgetFactsSlow(uint32_t index);
extern std::vector<uint64_t> g_factBits;
inline void ForgetFacts(uint32_t index) {
  const size_t w = index >> 6;
  if (w < g_factBits.size() && (g_factBits[w] >> (index & 63) & 1)) ForgetFactsSlow(index);
}
