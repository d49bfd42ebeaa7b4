// The dialogue's answers acting on real operations with injected faults.
#include <gtest/gtest.h>

#include "errors/capture.h"
#include "errors/handlers.h"
#include "dos/runerror.h"
#include "print/printer.h"

namespace {

struct DeviceOps : ::testing::Test {
  CapturingConsole cap;
  Kivol k;
  int boxes = 0;
  void SetUp() override {
    k.term.con = &cap;
    InitErrorHandling(k);
    // Counts the boxes that come up, each answered by the real dialogue.
    k.err.criticalHandler = [this](Kivol& kk, const DeviceError& e) {
      ++boxes;
      return CriticalErrorHandler(kk, e);
    };
  }
  void Type(const std::string& keys) {
    for (unsigned char c : keys) cap.script.push_back(c);
  }
};

}  // namespace

// /dev/full takes the open and refuses every byte (ENOSPC): the printer is
// out of paper.
TEST_F(DeviceOps, PrinterThatRefusesTheData) {
  const struct {
    const char* keys;
    int boxes;
    bool stopped;
  } cases[] = {
      {"f", 1, true},     // Fail: the listing ends
      {"rrf", 3, true},   // Retry writes again, and the printer refuses again
      {"i", 1, false},    // Ignore: the chunk counts as printed
  };
  for (const auto& c : cases) {
    boxes = 0;
    k.prn.printerDest = "/dev/full";
    ListingOutput out;
    ASSERT_TRUE(OpenListingOutput(k, out, false, ""));
    Type(c.keys);
    WriteListingOutput(k, out, std::string(5000, 'x'));
    EXPECT_EQ(boxes, c.boxes) << c.keys;
    EXPECT_EQ(out.stopped, c.stopped) << c.keys;
    EXPECT_TRUE(cap.script.empty());
    EXPECT_EQ(ShownBoxRow(cap.shown, 16), "Printer out of paper");
    EXPECT_EQ(ShownBoxRow(cap.shown, 17), "Temporary situationcharacter device LPT1");
    CloseListingOutput(k, out);
  }
}

TEST_F(DeviceOps, AbortOnThePrinterEndsTheRunWithItsReport) {
  k.prn.printerDest = "/dev/full";
  ListingOutput out;
  ASSERT_TRUE(OpenListingOutput(k, out, false, ""));
  Type("a");
  int code = 0;
  try {
    WriteListingOutput(k, out, std::string(5000, 'x'));
  } catch (...) {
    code = RunErrorNumber(std::current_exception());
  }
  ASSERT_EQ(code, 159);
  Type(" ");
  EXPECT_EQ(ErrorExitHandler(k, code, true), 159);
  EXPECT_EQ(ShownBoxRow(cap.shown, 16), "Printer out of paper");
  EXPECT_EQ(ShownBoxRow(cap.shown, 21), "Run time error 159");
}

TEST_F(DeviceOps, PrinterPathThatCannotBeOpened) {
  k.prn.printerDest = "/nonexistent-dir/lpt";
  ListingOutput out;
  Type("rf");
  EXPECT_FALSE(OpenListingOutput(k, out, false, ""));
  EXPECT_EQ(boxes, 2);
  Type("i");
  ListingOutput out2;
  EXPECT_TRUE(OpenListingOutput(k, out2, false, ""));  // Ignore: the listing runs, printing nothing
  EXPECT_TRUE(out2.discard);
}
