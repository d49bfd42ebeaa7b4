// The ARC reader: any bytes are an archive's contents. The chain of member
// headers must end (every header moves the position forward), each member
// costs a header of the file, and the members hang under their node in name
// order with names of at most 12 characters.
#include <cstdint>
#include <string>

#include "catalog/tree.h"
#include "support/reporter.h"
#include "diskread/archive.h"
#include "dos/dos.h"
#include "run/kivol.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr node = NewEntry(k.heap);
  node->Parent = k.cat.Root;
  k.cat.Root->FirstChild = node;
  MemoryFile f(data, size);
  ListArchive(k, Quiet(), f, node);
  size_t members = 0;
  for (CatEntryPtr e = node->FirstChild; e; e = e->Next) {
    ++members;
    if (e->Parent != node || e->Name.len > 12) __builtin_trap();
    if (e->Next && CompareNames(e->Name.sv(), e->Next->Name.sv()) > 0) __builtin_trap();
  }
  if (members > size / 29) __builtin_trap();
  return 0;
}
