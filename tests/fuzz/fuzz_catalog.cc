// The catalog file: any bytes are read as a catalog. What reads without an
// error or a shortage is written, read again and written again: the second
// read must succeed and the two writes agree byte for byte, so the writer
// never makes a file its own reader takes differently.
#include <cstdint>
#include <string>

#include "catalog/text_store.h"
#include "support/reporter.h"
#include "catalog/tree.h"
#include "dos/runerror.h"
#include "fuzz_util.h"
#include "files/textfile.h"
#include "run/kivol.h"

namespace {

// false when the read failed or ran short of memory.
bool ReadInto(Kivol& k, const std::string& path) {
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  k.cat.CatalogIOError = k.cat.OutOfMemory = false;
  TextReader r;
  if (!OpenTextRead(r, path)) __builtin_trap();
  ReadTextCatalog(k.cat, k.heap, r, Quiet());
  return !k.cat.CatalogIOError && !k.cat.OutOfMemory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = PutInput("IN.CAT", data, size);
  const std::string out1 = ScratchDir() + "/OUT1.CAT", out2 = ScratchDir() + "/OUT2.CAT";
  Kivol k;
  try {
    if (!ReadInto(k, in)) return 0;
    if (!WriteCatalogFile(out1, k.cat, *k.dos.files)) __builtin_trap();
    Kivol again;
    if (!ReadInto(again, out1)) __builtin_trap();
    if (!WriteCatalogFile(out2, again.cat, *again.dos.files)) __builtin_trap();
  } catch (const RunTimeError&) {
    return 0;  // the run would end with its report
  }
  if (FileBytes(out1) != FileBytes(out2)) __builtin_trap();
  return 0;
}
