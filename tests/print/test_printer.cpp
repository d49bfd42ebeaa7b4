/*
 * Prints short listings to a device path, to destinations that cannot be opened or written, and to
 * a fake lp command, then compares the bytes that arrive and the errors raised on the way. SetUp
 * installs a critical-error handler that records each DeviceError in errors and replies with the
 * next entry of answers, so a test fills answers before it calls PrintListing. TearDown puts back
 * the PATH that the lp tests replace.
 */
#include <sys/stat.h>

#include <cstdlib>

#include "dos/runerror.h"
#include "fixture.h"
#include "print/printer.h"

namespace {

// The critical-error dialogue stood in for by a list of answers.
struct PrinterTest : CatalogFixture {
  std::vector<DeviceError> errors;
  std::vector<DevAnswer> answers;
  std::function<void()> onError;
  std::string oldPath;
  void SetUp() override {
    CatalogFixture::SetUp();
    k.err.criticalHandler = [this](Kivol&, const DeviceError& e) {
      errors.push_back(e);
      // The hook runs before the answer is returned, so a test can mend the cause first and have
      // its Retry succeed.
      if (onError) onError();
      // With no answers left the reply is Fail, which ends the listing; a standing Retry could ask
      // for ever.
      DevAnswer a = answers.empty() ? DevAnswer::Fail : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return a;
    };
    const char* p = std::getenv("PATH");
    // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
    oldPath = p ? p : "";
    OnlyItems();
    // One column of width 5 from column 1 gives lines of 1 + 5 = 6 characters, hence "Filen " and
    // the six dashes in Listing1.
    Layout(1, '*', 1, 5);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    CatalogFixture::TearDown();
  }
  std::string Print(std::initializer_list<CatEntryPtr> es) {
    k.prn.PrintToFile = false;
    PrintListing(k, ListOf(es));
    // Reads the file PRN, so printerDest must point there before the call.
    return ReadAll((dir / "PRN").string());
  }
  // An lp on PATH that keeps its job in JOB and exits with the given code.
  void FakeLp(int rc) {
    std::filesystem::create_directories(dir / "bin");
    // The script appends, so a job sent twice shows twice in JOB. It calls cat by its full path
    // because PATH will hold nothing but bin.
    std::ofstream(dir / "bin" / "lp") << "#!/bin/sh\n/bin/cat >> " << (dir / "JOB").string() << "\nexit " << rc << "\n";
    chmod((dir / "bin" / "lp").c_str(), 0755);
    setenv("PATH", (dir / "bin").c_str(), 1);
    k.prn.printerDest = "lp";
  }
  std::string Listing1() { return Lines({CatalogHead(), "Page 1", "Filen ", "------", "A     "}); }
  static std::string CatalogHead() { return "CATALOG LIST of CATALOG.CAT" + Blanks(9) + " DATE: 6/7/1989"; }
};

TEST_F(PrinterTest, DevicePathGetsListingAndClosingFormFeedAppended) {
  k.prn.printerDest = (dir / "PRN").string();
  auto a = Add(root_dir, "A", 0, 0, 0);
  EXPECT_EQ(Print({a}), Listing1() + "\f");
  // The next listing goes on after the first, as on paper; an empty list
  // sends the form feed alone.
  EXPECT_EQ(Print({}), Listing1() + "\f\f");
  EXPECT_TRUE(errors.empty());
}

TEST_F(PrinterTest, DestinationThatCannotBeOpenedAsksTheUser) {
  k.prn.printerDest = (dir / "NODIR" / "PRN").string();
  auto a = Add(root_dir, "A", 0, 0, 0);
  // Retry after the user has mended it: the listing goes out whole.
  answers = {DevAnswer::Retry};
  onError = [&] { std::filesystem::create_directory(dir / "NODIR"); };
  PrintListing(k, ListOf({a}));
  ASSERT_EQ(errors.size(), 1u);
  const DeviceError& e = errors[0];
  EXPECT_FALSE(e.disk);
  EXPECT_TRUE(e.charDevice);
  EXPECT_EQ(e.device, "LPT1");
  EXPECT_EQ(e.code, 9);
  EXPECT_EQ(e.extCode, 28);
  EXPECT_EQ(ReadAll((dir / "NODIR" / "PRN").string()), Listing1() + "\f");

  // Fail and Ignore: nothing is written, the listing ends without more questions.
  for (DevAnswer a2 : {DevAnswer::Fail, DevAnswer::Ignore}) {
    errors.clear();
    onError = nullptr;
    k.prn.printerDest = (dir / "NONE" / "PRN").string();
    answers = {a2};
    // Three entries but one question: after either answer the later entries raise no further
    // error.
    PrintListing(k, ListOf({a, a, a}));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "NONE"));
  }

  // Abort ends the run with "Printer out of paper".
  answers = {DevAnswer::Abort};
  try {
    PrintListing(k, ListOf({a}));
    ADD_FAILURE() << "Abort did not end the run";
  } catch (const RunTimeError& r) {
    EXPECT_EQ(r.code, 159);
  }
}

TEST_F(PrinterTest, MissingDeviceIsAnErrorAndNotANewFile) {
  const std::filesystem::path absent = "/dev/kivol-test-no-printer";
  k.prn.printerDest = absent.string();
  auto a = Add(root_dir, "A", 0, 0, 0);
  answers = {DevAnswer::Fail};
  PrintListing(k, ListOf({a}));
  const bool created = std::filesystem::exists(absent);
  // Removed before the assertions, so that a run which did create the file leaves nothing behind
  // to upset the next one.
  if (created) std::filesystem::remove(absent);
  EXPECT_FALSE(created);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 9);
}

TEST_F(PrinterTest, WriteFailureIsRetriedUntilTheUserGivesUp) {
  // /dev/full can be opened but refuses writes for lack of space, so the error comes from writing.
  // Both retries meet it again and Fail ends the listing: three errors.
  k.prn.printerDest = "/dev/full";
  auto a = Add(root_dir, "A", 0, 0, 0);
  answers = {DevAnswer::Retry, DevAnswer::Retry, DevAnswer::Fail};
  PrintListing(k, ListOf({a}));
  EXPECT_EQ(errors.size(), 3u);
  for (const auto& e : errors) EXPECT_EQ(e.device, "LPT1");
}

TEST_F(PrinterTest, SpoolerGetsOneJob) {
  FakeLp(0);
  auto a = Add(root_dir, "A", 0, 0, 0);
  PrintListing(k, ListOf({a}));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(ReadAll((dir / "JOB").string()), Listing1() + "\f");
}

TEST_F(PrinterTest, SpoolerRefusingTheJobIsAWriteFaultAndRetrySendsItAgain) {
  FakeLp(1);
  auto a = Add(root_dir, "A", 0, 0, 0);
  answers = {DevAnswer::Retry, DevAnswer::Fail};
  PrintListing(k, ListOf({a}));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, 10);
  EXPECT_EQ(errors[0].extCode, 29);
  // Each try got the whole job from its start.
  EXPECT_EQ(ReadAll((dir / "JOB").string()), Listing1() + "\f" + Listing1() + "\f");

  answers = {DevAnswer::Abort};
  try {
    PrintListing(k, ListOf({a}));
    ADD_FAILURE() << "Abort did not end the run";
  } catch (const RunTimeError& r) {
    // A refused job has code 10 and ends the run with 160, where the failed open above has code 9
    // and ends it with 159.
    EXPECT_EQ(r.code, 160);
  }
}

TEST_F(PrinterTest, MissingLpIsReported) {
  // An empty directory as the whole PATH means that no lp can be found.
  std::filesystem::create_directories(dir / "empty");
  setenv("PATH", (dir / "empty").c_str(), 1);
  k.prn.printerDest = "lp";
  auto a = Add(root_dir, "A", 0, 0, 0);
  answers = {DevAnswer::Fail};
  PrintListing(k, ListOf({a}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 9);
}

}  // namespace
