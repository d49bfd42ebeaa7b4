// copies: the files that exist on too few of the catalog's volumes, what
// one volume alone holds, and whether a volume may be wiped.
#include <cstdlib>
#include <string>
#include <vector>

#include "browse/search.h"
#include "checks/copies.h"
#include "commands/entries.h"
#include "commands/found.h"
#include "commands/run.h"
#include "cp437/text.h"
#include "diskread/volume.h"
#include "run/kivol.h"

namespace {

// What copies counts: the files and archive members not erased.
bool IsCopyFile(const EntryRef& r) {
  return (r.kind == EntryKind::File || r.kind == EntryKind::Member) && !IsMarkedDeleted(*r.e);
}

}  // namespace

int RunCopies(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  const std::string by = cl.Last("--by", "name+size");
  if (by != "name+size" && by != "hash") {
    s.Say("--by takes name+size or hash, not '" + by + "'");
    return kExitTrouble;
  }
  long min = 2;
  if (cl.Given("--min")) {
    const std::string v = cl.Last("--min");
    char* end = nullptr;
    min = std::strtol(v.c_str(), &end, 10);
    // The empty test is needed because strtol stops at the end of "" as if it had read a number;
    // *end refuses "3x". The upper limit also refuses what strtol clamps on overflow and keeps the
    // later cast to uint32_t exact.
    if (v.empty() || *end || min < 1 || min > 1000000) {
      s.Say("--min needs a number of copies from 1, not '" + v + "'");
      return kExitTrouble;
    }
  }
  if (cl.Given("--unique-to") && cl.Given("--safe-to-wipe")) {
    s.Say("--unique-to and --safe-to-wipe exclude each other");
    return kExitTrouble;
  }
  std::string mask;
  if (cl.Given("--volume") && !ArgumentText(s, "--volume", cl.Last("--volume"), mask)) return kExitTrouble;
  const bool wipe = cl.Given("--safe-to-wipe");
  // Both options share the whole selection below; they differ in the closing message and the exit
  // code.
  const std::string option = wipe ? "--safe-to-wipe" : "--unique-to";
  std::string one;
  if (cl.Given(option)) {
    std::string typed;
    if (!ArgumentText(s, option, cl.Last(option), typed)) return kExitTrouble;
    one = LabelName(typed);
  }
  if (!LoadCatalogOrSay(s)) return kExitTrouble;
  CatEntryPtr target;
  if (!one.empty() && !(target = FindChild(one, k.cat.Root))) {
    s.Say("the catalog has no volume " + Utf8(one.substr(0, one.size() - 1)));
    return kExitTrouble;
  }

  std::vector<CopyFile> files;
  // Filled in step with files: one index names the same file in files, refs, counts and wanted.
  std::vector<EntryRef> refs;
  ForEachEntry(k, [&](const EntryRef& r) {
    if (IsCopyFile(r)) {
      files.push_back({r.e, r.volume});
      refs.push_back(r);
    }
  });
  const std::vector<uint32_t> counts = CountCopies(k.cat, files, by == "hash" ? CopyKey::Hash : CopyKey::NameSize);
  const std::string upperMask = UpperCase(mask);
  const SearchMask volumeMask(upperMask);
  std::vector<char> wanted(refs.size());
  size_t listed = 0;
  for (size_t i = 0; i < refs.size(); ++i) {
    // With a target, --min and --volume play no part: its files with a count of at most 1 are
    // taken. Otherwise a file is taken below the minimum, so --min 3 lists counts 1 and 2 but not
    // 3.
    wanted[i] = target ? refs[i].volume == target && counts[i] <= 1
                       : counts[i] < static_cast<uint32_t>(min) &&
                             (mask.empty() || volumeMask.Matches(refs[i].volume->Name.sv()));
    listed += wanted[i];
  }
  Output out(io.out);
  auto prefix = [&](size_t i) {
    if (!target) out.Put(std::to_string(counts[i]) + "\t");
  };
  if (k.cat.Backing) {
    // A catalog that keeps facts: the lines find gives, real paths and all;
    // the walk is the one above, so the files come in the same order.
    size_t i = 0;
    // The index i ties this second walk to wanted and counts, so it must pass the same files in
    // the same order as ForEachEntry did.
    ForEachTreeEntry(k, true, nullptr, [&](const TreeEntry& t) {
      if (!IsCopyFile(t.ref)) return;
      if (wanted[i]) {
        prefix(i);
        PutTsv(out, ViewOf(FoundOf(k, t, true)), true);
      }
      // Advanced for files that are not wanted too, or all later files would be matched with the
      // wrong count.
      ++i;
    });
  } else {
    for (size_t i = 0; i < refs.size(); ++i) {
      if (!wanted[i]) continue;
      prefix(i);
      PutTsv(out, refs[i]);
    }
  }
  out.Flush();
  if (out.failed) {
    s.Say("cannot write the output");
    return kExitTrouble;
  }
  // Here the exit code is turned round: 0 when no file was listed, 1 when at least one was. The
  // lines themselves are still written to the output.
  if (wipe) {
    if (listed) s.Say(std::to_string(listed) + " files of " + Utf8(one.substr(0, one.size() - 1)) +
                      " have no copy on another volume");
    return listed ? kExitNothing : kExitFound;
  }
  return listed ? kExitFound : kExitNothing;
}
