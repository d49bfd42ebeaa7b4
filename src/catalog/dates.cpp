#include "catalog/dates.h"

#include <cstdio>

std::string IsoDate(uint16_t d) {
  if (d == 0) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", 1980u + (d >> 9), (d >> 5) & 15u, d & 31u);
  return buf;
}
