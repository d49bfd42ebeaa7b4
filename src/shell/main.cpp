/*
 * Settles the time zone before the program proper; archive helper calls branch off first.
 */
#include "archive/helper.h"
#include "dos/timezone.h"
#include "shell/shell.h"
int main(int argc, char** argv) {
  if (IsArchiveHelperCall(argc, argv)) return ArchiveHelperMain(argc, argv);
  SettleTimeZone();
  return KivolMain(argc, argv);
}
