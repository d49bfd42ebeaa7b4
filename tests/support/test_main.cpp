// The main of every test program: a program a test reads archives in is
// also the helper that lists them (started again with the hidden word).
#include <gtest/gtest.h>

#include "archive/helper.h"

int main(int argc, char** argv) {
  if (IsArchiveHelperCall(argc, argv)) return ArchiveHelperMain(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
