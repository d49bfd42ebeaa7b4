// The local time zone, settled once at start.
#pragma once

// With TZ unset, the C library looks at the zone file again on every mktime
// (a file-system lookup each time; archive readers call it per member). TZ
// set to that same file keeps the local time of the host and is read once.
// To be called before any thread starts.
void SettleTimeZone();
