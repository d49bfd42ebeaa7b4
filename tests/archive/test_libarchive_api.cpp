// libarchive opened on demand: every function found in the real library, and
// a library that is missing or lacks a function opens nothing.
#include <gtest/gtest.h>

#include "archive/libarchive_api.h"

namespace {

struct archive* NoReader() { return nullptr; }

bool EveryFunctionSet(const LibArchive& lib) {
  bool all = true;
#define KIVOL_CHECK(name) all = all && lib.name != nullptr;
  KIVOL_LIBARCHIVE_FUNCTIONS(KIVOL_CHECK)
#undef KIVOL_CHECK
  return all;
}

TEST(LibArchiveApi, OpensTheProgramsLibraryWithEveryFunction) {
  const LibArchive* lib = TheLibArchive();
  ASSERT_NE(lib, nullptr);
  EXPECT_TRUE(EveryFunctionSet(*lib));
  EXPECT_EQ(TheLibArchive(), lib);  // opened once
  // Usable: a reader made and freed through the table.
  struct archive* a = lib->archive_read_new();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(lib->archive_read_free(a), ARCHIVE_OK);
}

TEST(LibArchiveApi, MissingOrIncompleteLibraryOpensNothing) {
  for (const char* soname : {"libkivol-no-such-library.so.0", "libc.so.6"}) {
    LibArchive lib;
    lib.archive_read_new = &NoReader;  // what was there before is cleared
    EXPECT_FALSE(OpenLibArchive(soname, lib)) << soname;
    EXPECT_EQ(lib.handle, nullptr) << soname;
    EXPECT_EQ(lib.archive_read_new, nullptr) << soname;
  }
}

}  // namespace
