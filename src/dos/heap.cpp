#include "dos/heap.h"

#include "dos/runerror.h"

int64_t MemAvail(const Heap& heap) {
  int64_t f = heap.budget - heap.used;
  return f < 0 ? 0 : f;
}

void HeapTake(Heap& heap, int64_t n) {
  if (n > MemAvail(heap)) RunError(203);
  heap.used += n;
}

void HeapGive(Heap& heap, int64_t n) {
  heap.used -= n;
  if (heap.used < 0) heap.used = 0;
}
