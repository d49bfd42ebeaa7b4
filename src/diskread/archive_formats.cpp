#include "diskread/archive_formats.h"

#include <locale.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "archive/helper.h"
#include "diskread/archive.h"
#include "diskread/volume.h"
#include "diskread/longnames.h"
#include "diskread/walk.h"
#include "dos/dos.h"
#include "media/host_listing.h"
#include "dos/heap.h"
#include "media/shortname.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "report/reporter.h"

namespace {

// The parts of a member's path between its "/" and "\\" separators.
std::vector<std::string_view> SplitParts(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = path.size();
    parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// The names of a member's folders and its own, without empty, "." and ".."
// parts.
std::vector<std::string_view> PathParts(std::string_view path) {
  std::vector<std::string_view> parts = SplitParts(path);
  std::erase_if(parts, [](std::string_view p) { return p.empty() || p == "." || p == ".."; });
  return parts;
}

bool IsOwnRoot(std::string_view path) {
  bool dot = false;
  for (std::string_view part : SplitParts(path)) {
    if (part == ".") dot = true;
    else if (!part.empty()) return false;
  }
  return dot;
}

struct Folder {
  std::string_view name;  // the real name
  uint64_t age = 0;       // the member that first named it
  int16_t date = 0;
  int64_t mtime = kNoTime;
  std::vector<uint32_t> files;    // members
  std::vector<uint32_t> folders;  // sub-folders
  std::unordered_map<std::string_view, uint32_t> byName;
};

int16_t DateOf(const ArchiveMember& m) {
  if (!m.hasTime) return 0;
  uint16_t date = 0, time = 0;
  DosDateTime(static_cast<time_t>(m.mtime), date, time);
  return static_cast<int16_t>(date);
}

std::vector<std::string_view> RealNames(const std::vector<ShortNameInput>& in) {
  std::vector<std::string_view> v;
  v.reserve(in.size());
  for (const ShortNameInput& i : in) v.push_back(i.host);
  return v;
}

// A folder of a host directory never holds one name twice; an archive may
// (a tar appended to, a file and a folder of one name). The later ones, by
// age, go to the generator with blanks after them, which the short name
// drops: so each gets a numeric tail of the same basis, oldest first.
void TellEqualNamesApart(std::vector<ShortNameInput>& in, std::vector<std::string>& padded) {
  std::unordered_map<std::string_view, std::vector<size_t>> at;
  bool twice = false;
  for (size_t i = 0; i < in.size(); ++i) {
    std::vector<size_t>& v = at[in[i].host];
    v.push_back(i);
    twice = twice || v.size() > 1;
  }
  if (!twice) return;
  padded.reserve(in.size());
  for (auto& [name, where] : at) {
    if (where.size() < 2) continue;
    std::sort(where.begin(), where.end(), [&](size_t a, size_t b) { return in[a].age < in[b].age; });
    for (size_t n = 1; n < where.size(); ++n) {
      padded.push_back(std::string(name) + std::string(n, ' '));
      in[where[n]].host = padded.back();
    }
  }
}

struct Cataloguer {
  Kivol& k;
  Reporter& rep;
  CatEntryPtr volume;
  const MemberList& list;
  std::vector<Folder> folders;
  std::vector<std::string_view> leafName;  // per member

  bool Reserved() {
    if (MemAvail(k.heap) > kReadReserve) return true;
    k.cat.OutOfMemory = true;
    return false;
  }

  // The entry of one member or folder, with its real name as its comment
  // where the long-name setting asks for it.
  CatEntryPtr NewMemberEntry(std::string_view shortName, std::string_view realName, uint8_t attr,
                             double size, int16_t date, int64_t mtime) {
    CatEntryPtr e = NewEntry(k.heap);
    e->Name.assign(shortName);
    e->Attr = attr;
    e->Size = size;
    e->Date = date;
    NoteRealName(k, e, realName);
    if (k.rd.KeepFacts) {
      EntryFacts& f = FactsFor(e);
      f.kind = EntryKind::Member;
      f.name = realName;
      f.size = size < 0 ? kNoSize : static_cast<int64_t>(size);
      f.mtime = mtime;
    }
    rep.MemFree();
    return e;
  }

  // The entries of folder f under node, then its folders' nodes, each in
  // ascending name order as the directory walk enters subdirectories.
  void Fill(uint32_t fi, CatEntryPtr node) {
    const Folder& f = folders[fi];
    std::vector<ShortNameInput> in;
    in.reserve(f.files.size() + f.folders.size());
    for (uint32_t m : f.files) in.push_back({leafName[m], m});
    for (uint32_t s : f.folders) in.push_back({folders[s].name, folders[s].age});
    const std::vector<std::string_view> real = RealNames(in);
    std::vector<std::string> padded;
    TellEqualNamesApart(in, padded);
    std::vector<std::string> shorts = MakeShortNames(in);

    std::vector<std::pair<std::string, uint32_t>> subs;
    {
      std::vector<CatEntryPtr> found;
      LinkOnExit link{k, found, node};
      for (size_t i = 0; i < in.size(); ++i) {
        if (!Reserved() || ReadStopAsked(k, rep)) return;
        if (i < f.files.size()) {
          const ArchiveMember& m = list.members[f.files[i]];
          if (!PassesMasks(k, shorts[i])) continue;
          found.push_back(NewMemberEntry(shorts[i], real[i], kAttrArchive,
                                         static_cast<double>(m.size), DateOf(m), m.hasTime ? m.mtime : kNoTime));
        } else {
          uint32_t s = f.folders[i - f.files.size()];
          found.push_back(NewMemberEntry(shorts[i], real[i], kAttrDirectory, -1.0,
                                         folders[s].date, folders[s].mtime));
          subs.emplace_back(shorts[i], s);
        }
      }
    }
    std::sort(subs.begin(), subs.end(),
              [](const auto& a, const auto& b) { return CompareNames(a.first, b.first) < 0; });
    std::string here(CommentText(*node));
    const EntryFacts* nodeFacts = k.rd.KeepFacts ? FactsInMemory(node) : nullptr;
    const std::string realHere = nodeFacts ? nodeFacts->name : std::string();
    for (const auto& [name, s] : subs) {
      if (!Reserved() || k.rd.ReadStopped) return;
      CatEntryPtr sub = NewEntry(k.heap);
      sub->Comment = NewComment(k.heap, ChildPathText(here, name));
      InsertSorted(sub, volume);
      if (nodeFacts) NoteNode(sub, EntryKind::Archive, realHere + "/" + std::string(folders[s].name));
      Fill(s, sub);
    }
  }
};

}  // namespace

bool AddArchiveMembers(Kivol& k, Reporter& rep, CatEntryPtr volume, CatEntryPtr dirNode,
                       const MemberList& list) {
  Cataloguer c{k, rep, volume, list, {}, {}};
  c.folders.emplace_back();
  c.leafName.resize(list.members.size());
  bool complete = true;
  for (uint32_t i = 0; i < list.members.size(); ++i) {
    const ArchiveMember& m = list.members[i];
    std::vector<std::string_view> parts = PathParts(m.path);
    if (parts.empty()) {
      // "." alone (a tar of its current directory) is the archive's own
      // root; a member without a name, or named "/" or "..", is damage.
      if (!IsOwnRoot(m.path)) complete = false;
      continue;
    }
    size_t depth = m.isDir ? parts.size() : parts.size() - 1;
    if (depth > static_cast<size_t>(kMaxArchiveDepth)) {
      complete = false;
      continue;
    }
    uint32_t f = 0;
    for (size_t p = 0; p < depth; ++p) {
      auto it = c.folders[f].byName.find(parts[p]);
      if (it != c.folders[f].byName.end()) {
        f = it->second;
        continue;
      }
      uint32_t n = static_cast<uint32_t>(c.folders.size());
      c.folders.emplace_back();
      c.folders[n].name = parts[p];
      c.folders[n].age = i;
      c.folders[f].byName.emplace(parts[p], n);
      c.folders[f].folders.push_back(n);
      f = n;
    }
    if (m.isDir) {
      c.folders[f].date = DateOf(m);
      c.folders[f].mtime = m.hasTime ? m.mtime : kNoTime;
    } else {
      c.leafName[i] = parts.back();
      c.folders[f].files.push_back(i);
    }
  }
  c.Fill(0, dirNode);
  return complete;
}

namespace {

// A listing watched from the read: Esc (or a command's end signal) gives it
// up, and the path row says how far it has come.
struct ReadWatch final : ListWatch {
  Kivol& k;
  Reporter& rep;
  std::string_view path;
  ReadWatch(Kivol& kk, Reporter& r, std::string_view p) : k(kk), rep(r), path(p) {}
  bool GiveUp() override { return ReadStopAskedNow(k, rep); }
  void Progress(int percent) override {
    const std::string tail = " " + std::to_string(percent) + "%";
    rep.Directory(std::string(path.substr(0, kPathRowWidth - tail.size())) + tail);
  }
};

}  // namespace

size_t MembersTheHeapHolds(const Heap& heap) {
  const int64_t room = MemAvail(heap) - kReadReserve;
  return room > 0 ? size_t(room / kEntryBytes) : 0;
}

void ReadFormatArchive(Kivol& k, Reporter& rep, CatEntryPtr volume, std::string_view path,
                       CatEntryPtr archive, ArchiveKind kind) {
  std::string name(archive->Name.sv());
  std::string nodePath = ChildPathText(path, name);
  rep.Directory(nodePath);
  MemberList list;
  if (std::unique_ptr<ByteFile> f = OpenByteFile(k.dos, name)) {
    ReadWatch watch(k, rep, nodePath);
    HelperLister lister(k.rd.archiveHelper, watch);
    ListBounds bounds;
    bounds.maxMembers = MembersTheHeapHolds(k.heap);
    bounds.maxExpanded = k.rd.expansionBound(f->Size());
    list = ReadMemberList(*f, kind, lister, bounds, watch);
    if (k.rd.ReadStopped) return;  // the volume is given up
  } else {
    // An archive that cannot be opened is as unreadable as a broken one; a
    // compressed file that cannot be looked into stays a plain file.
    list.isArchive = kind != ArchiveKind::MaybeTar;
  }
  if (!list.isArchive) return;
  CatEntryPtr node = NewEntry(k.heap);
  node->Comment = NewComment(k.heap, nodePath);
  InsertSorted(node, volume);
  NoteArchive(k, archive, node);
  bool complete = AddArchiveMembers(k, rep, volume, node, list);
  // A read that ran out of memory loses the volume: no mark is needed.
  if (!k.cat.OutOfMemory && (!list.intact || !complete)) SetComment(k.heap, *archive, kCorruptedArchive);
}
