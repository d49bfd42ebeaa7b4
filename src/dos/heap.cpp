#include "dos/heap.h"

#include "dos/runerror.h"
#include "run/kivol.h"

int64_t MemAvail(const Kivol& k) {
  int64_t f = k.heap.budget - k.heap.used;
  return f < 0 ? 0 : f;
}

void HeapTake(Kivol& k, int64_t n) {
  if (n > MemAvail(k)) RunError(203);
  k.heap.used += n;
}

void HeapGive(Kivol& k, int64_t n) {
  k.heap.used -= n;
  if (k.heap.used < 0) k.heap.used = 0;
}
