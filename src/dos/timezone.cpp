/*
 * Fills in TZ only when unset, then loads the zone.
 */
#include "dos/timezone.h"

#include <cstdlib>
#include <ctime>

void SettleTimeZone() {
  if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
  tzset();
}
