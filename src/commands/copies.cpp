// copies: the files that exist on too few of the catalog's volumes, what
// one volume alone holds, and whether a volume may be wiped.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "browse/search.h"
#include "catalog/store.h"
#include "checks/copies.h"
#include "commands/entries.h"
#include "commands/found.h"
#include "commands/run.h"
#include "cp437/cp437.h"
#include "cp437/text.h"
#include "diskread/volume.h"
#include "dos/dos.h"
#include "run/kivol.h"

namespace {

// What copies counts in the tree: the files and archive members not erased.
bool IsCopyFile(const EntryRef& r) {
  return (r.kind == EntryKind::File || r.kind == EntryKind::Member) && !IsMarkedDeleted(*r.e);
}

// What copies was asked: the key, the fewest copies, the volumes looked
// at, and the one volume of --unique-to or --safe-to-wipe ("NAME:").
struct CopiesAsked {
  CopyKey by = CopyKey::NameSize;
  uint32_t min = 2;
  std::string mask, one;
  bool wipe = false;
};

// What --safe-to-wipe says, and the exit code of what was listed.
int CopiesDone(Session& s, Output& out, const CopiesAsked& a, size_t listed) {
  out.Flush();
  if (out.failed) {
    s.Say("cannot write the output");
    return kExitTrouble;
  }
  if (a.wipe) {
    if (listed) s.Say(std::to_string(listed) + " files of " + Utf8(a.one.substr(0, a.one.size() - 1)) +
                      " have no copy on another volume");
    return listed ? kExitNothing : kExitFound;
  }
  return listed ? kExitFound : kExitNothing;
}

// A database catalog's files straight from its file, by their real names
// and paths and the hashes it keeps: read twice in catalog order, the
// first time for the volumes that hold each key (the files of a volume
// come together), the second for the files with too few copies.
int CopiesInDatabase(Session& s, const std::string& host, const CopiesAsked& a) {
  DbSearch ds;
  ds.inOrder = true;
  ds.hashes = a.by == CopyKey::Hash;
  // Files and archives' file members: a folder inside an archive holds no
  // bytes of its own to be a copy of.
  auto isFile = [](const DbEntryView& v) {
    return v.kind != EntryKind::Volume && v.kind != EntryKind::Directory && !(v.attr & kAttrDirectory) &&
           !(!v.shortName.empty() && static_cast<uint8_t>(v.shortName[0]) == 0xAF);  // erased
  };
  // The file's key by name and size, and by hash where it has one.
  auto keysOf = [&](const DbEntryView& v) {
    const int64_t size = ItemOf(v).size;
    std::pair<std::string, std::string> keys{CopyKeyOf(v.realName, v.shortName, size, {}, CopyKey::NameSize), ""};
    if (a.by == CopyKey::Hash && !v.hashes.empty())
      keys.second = CopyKeyOf(v.realName, v.shortName, size, v.hashes, CopyKey::Hash);
    return keys;
  };
  CopyCounter counter;
  bool targetSeen = false;
  DbSearchResult r = SearchDatabase(host, ds, [&](const DbEntryView& v) {
    if (v.kind == EntryKind::Volume) {
      targetSeen = targetSeen || v.volumeShort == a.one;
      return;
    }
    if (!isFile(v)) return;
    const auto [name, hash] = keysOf(v);
    counter.Add(v.order.volume, name, hash);
  });
  if (!SearchDone(s, r)) return kExitTrouble;
  if (!a.one.empty() && !targetSeen) {
    s.Say("the catalog has no volume " + Utf8(a.one.substr(0, a.one.size() - 1)));
    return kExitTrouble;
  }
  const std::string upperMask = UpperCase(a.mask);
  const SearchMask volumeMask(upperMask);
  Output out(s.io.out);
  size_t listed = 0;
  ds.volumes = false;
  r = SearchDatabase(host, ds, [&](const DbEntryView& v) {
    if (!isFile(v)) return;
    // A file another run wrote in between is the one copy of its key.
    const auto [name, hash] = keysOf(v);
    const uint32_t count = std::max<uint32_t>(1, counter.Count(name, hash));
    if (!a.one.empty()) {
      if (v.volumeShort != a.one || count > 1) return;
    } else {
      if (count >= a.min) return;
      if (!a.mask.empty() && !volumeMask.Matches(v.volumeShort)) return;
      out.Put(std::to_string(count) + "\t");
    }
    PutTsv(out, ViewOf(FoundOf(v)), true);
    ++listed;
  });
  if (!SearchDone(s, r)) return kExitTrouble;
  return CopiesDone(s, out, a, listed);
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
    if (v.empty() || *end || min < 1 || min > 1000000) {
      s.Say("--min needs a number of copies from 1, not '" + v + "'");
      return kExitTrouble;
    }
  }
  if (cl.Given("--unique-to") && cl.Given("--safe-to-wipe")) {
    s.Say("--unique-to and --safe-to-wipe exclude each other");
    return kExitTrouble;
  }
  CopiesAsked a;
  a.by = by == "hash" ? CopyKey::Hash : CopyKey::NameSize;
  a.min = static_cast<uint32_t>(min);
  std::string& mask = a.mask;
  if (cl.Given("--volume") && !ArgumentText(s, "--volume", cl.Last("--volume"), mask)) return kExitTrouble;
  const bool wipe = a.wipe = cl.Given("--safe-to-wipe");
  const std::string option = wipe ? "--safe-to-wipe" : "--unique-to";
  std::string& one = a.one;
  if (cl.Given(option)) {
    std::string typed;
    if (!ArgumentText(s, option, cl.Last(option), typed)) return kExitTrouble;
    one = LabelName(typed);
  }
  if (std::string host; UserFileHostPath(k.dos, k.cat.CatalogFileName, false, host) && CatalogKeepsFacts(host))
    return CopiesInDatabase(s, host, a);
  if (!LoadCatalogOrSay(s)) return kExitTrouble;
  CatEntryPtr target;
  if (!one.empty() && !(target = FindChild(one, k.cat.Root))) {
    s.Say("the catalog has no volume " + Utf8(one.substr(0, one.size() - 1)));
    return kExitTrouble;
  }

  std::vector<CopyFile> files;
  std::vector<EntryRef> refs;
  ForEachEntry(k, [&](const EntryRef& r) {
    if (IsCopyFile(r)) {
      files.push_back({r.e, r.volume});
      refs.push_back(r);
    }
  });
  const std::vector<uint32_t> counts = CountCopies(k.cat, files, a.by);
  const std::string upperMask = UpperCase(mask);
  const SearchMask volumeMask(upperMask);
  Output out(io.out);
  size_t listed = 0;
  for (size_t i = 0; i < refs.size(); ++i) {
    if (target) {
      if (refs[i].volume != target || counts[i] > 1) continue;
      PutTsv(out, refs[i]);
    } else {
      if (counts[i] >= a.min) continue;
      if (!mask.empty() && !volumeMask.Matches(refs[i].volume->Name.sv())) continue;
      out.Put(std::to_string(counts[i]) + "\t");
      PutTsv(out, refs[i]);
    }
    ++listed;
  }
  return CopiesDone(s, out, a, listed);
}
