/*
 * Loads libarchive at run time and looks up each function in the header's list by name, handing
 * out the table complete or not at all.
 */
#include "archive/libarchive_api.h"

#include <dlfcn.h>

#ifndef KIVOL_LIBARCHIVE_SONAME
#define KIVOL_LIBARCHIVE_SONAME "libarchive.so.13"
#endif

bool OpenLibArchive(const char* soname, LibArchive& lib) {
  lib = LibArchive{};
  void* h = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!h) return false;
  // Filled aside, so that a missing symbol leaves lib without pointers into a library closed
  // again.
  LibArchive found;
  bool complete = true;
#define KIVOL_LIBARCHIVE_FIND(name)                                        \
  found.name = reinterpret_cast<decltype(&::name)>(dlsym(h, #name));       \
  complete = complete && found.name;
  KIVOL_LIBARCHIVE_FUNCTIONS(KIVOL_LIBARCHIVE_FIND)
#undef KIVOL_LIBARCHIVE_FIND
  if (!complete) {
    dlclose(h);
    return false;
  }
  found.handle = h;
  lib = found;
  return true;
}

const LibArchive* TheLibArchive() {
  // Kept open for the rest of the run: archives are read again on every Update.
  static const LibArchive* const lib = [] {
    // Set up once, under the language's lock for static locals; a failure is kept too, so later
    // calls get nullptr without another try.
    static LibArchive opened;
    return OpenLibArchive(KIVOL_LIBARCHIVE_SONAME, opened) ? &opened : nullptr;
  }();
  return lib;
}
