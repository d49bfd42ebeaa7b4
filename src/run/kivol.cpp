#include "run/kivol.h"

Kivol::~Kivol() {
  if (cat.Root) FreeSubtree(*this, cat.Root);
}
