#include "dos/timezone.h"
#include "shell/shell.h"
int main(int argc, char** argv) {
  SettleTimeZone();
  return KivolMain(argc, argv);
}
