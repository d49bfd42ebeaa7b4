// The readers of today's archive formats: any bytes are tried as an
// archive of every kind. The listing ends within its bounds, and what is
// made of the members hangs under directory nodes of the volume: names of
// 8.3 form, unique and in name order within each node, folders with nodes of
// their own, nothing deeper than the folder bound.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "catalog/tree.h"
#include "support/reporter.h"
#include "diskread/archive_formats.h"
#include "dos/dos.h"
#include "media/shortname.h"
#include "run/kivol.h"
#include "fuzz_util.h"

namespace {

// The bound a small heap would set.
constexpr size_t kFuzzMembers = 65536;

void Check(CatEntryPtr vol) {
  size_t nodes = 0;
  for (CatEntryPtr d = vol->FirstChild; d; d = d->Next) {
    ++nodes;
    if (d->Parent != vol || d->Name.len != 0 || !d->Comment) __builtin_trap();
    std::set<std::string> names;
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next) {
      if (e->Parent != d || !IsValidShortName(e->Name.sv())) __builtin_trap();
      if (!names.insert(std::string(e->Name.sv())).second) __builtin_trap();
      if (e->Next && CompareNames(e->Name.sv(), e->Next->Name.sv()) >= 0) __builtin_trap();
      bool dir = e->Attr == kAttrDirectory;
      if (!dir && e->Attr != kAttrArchive) __builtin_trap();
      if (dir != (e->Size == -1)) __builtin_trap();
    }
  }
  if (nodes > kFuzzMembers + 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ArchiveKind kKinds[] = {ArchiveKind::Zip, ArchiveKind::Lha, ArchiveKind::SevenZip,
                                       ArchiveKind::Rar, ArchiveKind::Cab, ArchiveKind::Tar,
                                       ArchiveKind::Iso};
  for (ArchiveKind kind : kKinds) {
    MemoryFile f(data, size);
    MemberList l = ReadMemberList(f, kind, kFuzzMembers);
    if (l.members.size() > kFuzzMembers || !l.isArchive) __builtin_trap();
    Kivol k;
    CatEntryPtr vol = NewEntry(k.heap);
    CatEntryPtr node = NewEntry(k.heap);
    node->Comment = NewComment(k.heap, "\\FUZZ.ARJ");
    InsertSorted(node, vol);
    AddArchiveMembers(k, Quiet(), vol, node, l);
    Check(vol);
    FreeSubtree(k.heap, vol);
  }
  return 0;
}
