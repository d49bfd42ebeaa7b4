#include "diskread/volume.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/facts.h"
#include "catalog/store.h"
#include "cp437/cp437.h"
#include "cp437/text.h"
#include "diskread/archive_formats.h"
#include "diskread/longnames.h"
#include "diskread/walk.h"
#include "dos/dos.h"
#include "media/identity.h"
#include "report/reporter.h"
#include "run/kivol.h"

namespace {

// The path texts the directory nodes of a volume just read take under the
// volume's name, by node: its name alone for the starting directory, and
// below it, for each node that a subdirectory's or an archive's entry leads
// to (by the texts of the read), the text of that entry in its parent's
// (ChildPathText). cut: some text was cut to fit.
struct PathTexts {
  std::unordered_map<uint32_t, std::string> text;
  bool cut = false;
};

PathTexts VolumePathTexts(CatEntryPtr volume, std::string_view name) {
  PathTexts r;
  std::unordered_map<std::string_view, CatEntryPtr> byRead;
  size_t longest = 0;
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next) {
    byRead.emplace(CommentText(*d), d);
    longest = std::max(longest, CommentText(*d).size());
  }
  // Where the name and the longest text of the read fit together, nothing
  // is cut and each text is the name and the text of the read, as it always
  // was (below); else each is found from its parent's, from the top down.
  if (longest + name.size() > 80) {
    std::vector<CatEntryPtr> todo;
    if (auto top = byRead.find(std::string_view()); top != byRead.end()) {
      r.text.emplace(top->second.Index(), std::string(name));
      todo.push_back(top->second);
    }
    while (!todo.empty()) {
      const CatEntryPtr p = todo.back();
      todo.pop_back();
      const std::string here = r.text.at(p.Index());
      for (CatEntryPtr e = p->FirstChild; e; e = e->Next) {
        if (!(e->Attr & kAttrDirectory) && ArchiveKindOf(e->Name.sv()) == ArchiveKind::None) continue;
        auto c = byRead.find(ChildPathText(CommentText(*p), e->Name.sv()));
        if (c == byRead.end() || r.text.count(c->second.Index())) continue;
        std::string t = ChildPathText(here, e->Name.sv());
        r.cut = r.cut || IsCutPathText(t);
        r.text.emplace(c->second.Index(), std::move(t));
        todo.push_back(c->second);
      }
    }
  }
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next)
    if (!r.text.count(d.Index()))
      r.text.emplace(d.Index(), Cut(std::string(name) + std::string(CommentText(*d)), 80));
  return r;
}

// Whether a path text of the volume just read had to be cut to fit: only
// where the name and the longest text of the read do not fit together.
bool PathsCut(CatEntryPtr volume, std::string_view name) {
  size_t longest = 0;
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next) longest = std::max(longest, CommentText(*d).size());
  return longest + name.size() > 80 && VolumePathTexts(volume, name).cut;
}

}  // namespace

bool ReadStopAsked(Kivol& k, Reporter& rep) {
  if (k.rd.ReadStopped) return true;
  if ((k.rd.stopTicks++ & 63) != 0) return false;  // the clock read once in 64 entries
  return ReadStopAskedNow(k, rep);
}

bool ReadStopAskedNow(Kivol& k, Reporter& rep) {
  using namespace std::chrono_literals;
  if (k.rd.ReadStopped) return true;
  const auto now = k.rd.now();
  if (now - k.rd.stopLooked < 50ms) return false;  // a glance, not a wait
  k.rd.stopLooked = now;
  const Reporter::Stop said = rep.StopAsked();
  if (said == Reporter::Stop::NotAsked) return false;
  k.rd.ReadStopped = said == Reporter::Stop::GiveUp;
  k.rd.stopLooked = k.rd.now();  // the next glance after 50 ms more of reading
  k.rd.stopTicks = 0;
  return k.rd.ReadStopped;
}

bool ReadVolume(Kivol& k, Reporter& rep, CatEntryPtr volume, std::string_view source) {
  k.cat.OutOfMemory = false;
  k.rd.WalkBroken = false;
  k.rd.ReadStopped = false;
  k.rd.stopLooked = {};
  k.rd.stopTicks = 0;
  k.rd.RealNameComments.clear();
  k.rd.KeepFacts = k.rd.FactsAlways || CatalogKeepsFacts(k);
  k.rd.RealPath.clear();
  int rc;
  if (k.rd.PathMode) {
    // An empty path is the current directory of the current drive.
    rc = source.empty() ? DosErr::Ok : ChangeDir(k.dos, source);
  } else {
    rc = ChangeDir(k.dos, std::string(source.substr(0, 1)) + ":\\");
  }
  if (rc != DosErr::Ok) return false;

  ReadVolumeLabel(k, volume);
  if (k.rd.KeepFacts) NoteVolume(k, volume, source);
  NoteIdentity(k, volume);
  std::string_view name = volume->Name.sv();
  rep.Volume(name == ":" ? std::string_view("<no volume label>") : name.substr(0, name.size() - 1));
  const size_t tooDeepBefore = k.dos.tooDeep;
  {
    VolumeReadScope walk(k.dos);
    ReadDirectoryTree(k, rep, volume, "");
  }
  if (k.rd.ReadStopped) return false;  // the user's choice: nothing to say
  if (k.cat.OutOfMemory) {
    rep.Message(kTooLittleMemory);
    return false;
  }
  // A walk that lost its place read only part of the volume.
  if (k.rd.WalkBroken) return false;
  if (k.dos.tooDeep != tooDeepBefore) rep.Notice(kTooDeepMessage);
  if (PathsCut(volume, volume->Name.sv())) rep.Notice(kPathsCutMessage);
  return true;
}

bool CatalogKeepsFacts(Kivol& k) {
  if (k.cat.Backing) return true;
  std::string host;
  return UserFileHostPath(k.dos, k.cat.CatalogFileName, true, host) && CatalogKeepsFacts(host);
}

void NoteVolume(Kivol& k, CatEntryPtr volume, std::string_view source) {
  VolumeFacts& v = VolumeFactsFor(volume);
  v = {};
  v.readAt = static_cast<int64_t>(std::time(nullptr));
  const DriveSlot& slot = k.dos.drives[static_cast<size_t>(CurrentDrive(k.dos))];
  if (slot.inserted < slot.sources.size()) {
    v.source = slot.sources[slot.inserted];
    for (const DirLevel& l : slot.cwd)
      if (!l.host.empty()) v.source += (v.source.ends_with('/') ? "" : "/") + l.host;
  } else {
    v.source = std::string(1, static_cast<char>('A' + CurrentDrive(k.dos))) + ":";
  }
  // The label is ReadVolumeLabel's; a directory read from a path has none
  // and goes by its own name.
  EntryFacts& f = FactsFor(volume);
  f.kind = EntryKind::Volume;
  if (k.rd.PathMode) {
    std::string_view p = v.source;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const size_t cut = p.rfind('/');
    f.name = cut == std::string_view::npos || p.size() == 1 ? std::string(source) : std::string(p.substr(cut + 1));
  }
}

void NoteIdentity(Kivol& k, CatEntryPtr volume) {
  k.rd.Identity = {};
  if (VolumeIdentity(k.dos, k.rd.Identity) != DosErr::Ok) k.rd.Identity = {};
  // Kept with the volume whatever the catalog's format: a text catalog's
  // volumes are recognised through the register, written with the catalog.
  VolumeFacts& v = VolumeFactsFor(volume);
  v.identity = EncodeIdentity(k.rd.Identity);
  if (v.readAt == kNoTime) v.readAt = static_cast<int64_t>(std::time(nullptr));
}

void ReadVolumeLabel(Kivol& k, CatEntryPtr volume) {
  std::string found;
  std::string label;
  if (LabelSearch(k.dos, found) == DosErr::Ok) {
    label = found.substr(0, 11);
    while (!label.empty() && static_cast<unsigned char>(label.back()) < 0x21) label.pop_back();
    ControlBytesAsUnderscores(label);
  }
  k.rd.FoundLabel = label;
  if (k.rd.KeepFacts) {
    EntryFacts& f = FactsFor(volume);
    f.name.clear();
    AppendCp437AsUtf8(f.name, label);
  }
  if (k.rd.PathMode) {
    volume->Name.assign(Cut(k.rd.VolumePath + ":", 12));
    volume->Size = 0;
  } else {
    volume->Name.assign(Cut(label + ":", 12));
    volume->Size = ComputeFreeSpace(k);
  }
  volume->Attr = kAttrDirectory | kAttrVolume;
  volume->Date = 0;
  ClearComment(k.heap, *volume);
  volume->Next = nullptr;
  volume->FirstChild = nullptr;
  volume->Parent = nullptr;
}

double ComputeFreeSpace(Kivol& k) {
  uint64_t spc = 0, bps = 0, freeClusters = 0;
  if (GetAllocInfo(k.dos, spc, bps) != DosErr::Ok) spc = bps = 0;
  if (GetFreeClusters(k.dos, freeClusters) != DosErr::Ok) freeClusters = 0;
  return static_cast<double>(spc) * static_cast<double>(bps) * static_cast<double>(freeClusters);
}

std::string LabelName(std::string_view typed) { return UpperCase(Cut(typed, 11) + ":"); }

std::string PathVolumeName(Kivol& k) {
  if (!k.rd.FoundLabel.empty()) return LabelName(k.rd.FoundLabel);
  const DriveSlot& slot = k.dos.drives[static_cast<size_t>(CurrentDrive(k.dos))];
  std::string real;
  if (slot.cwd.size() > 1) {
    real = slot.cwd.back().host.empty() ? slot.cwd.back().name : slot.cwd.back().host;
  } else if (slot.inserted < slot.sources.size()) {
    std::string src = slot.sources[slot.inserted];
    while (src.size() > 1 && src.back() == '/') src.pop_back();
    if (src != "/") real = src.substr(src.find_last_of('/') + 1);
  }
  if (real.empty()) return {};
  return LabelName(Cp437Rendering(real));
}

std::string GeneratedLabel(Kivol& k) {
  for (unsigned n = 1;; ++n) {
    std::string name = "DISK" + std::to_string(n) + ":";
    if (!FindChild(name, k.cat.Root)) return name;
  }
}

namespace {

// The comment an update moves from an old entry keeps what the catalog's
// file held of it beyond its code page 437 text.
void KeepFullComment(Kivol& k, CatEntryPtr from, CatEntryPtr to) {
  const EntryFacts* f = FactsOf(k.cat, from);
  if (f && !f->comment.empty()) FactsFor(to).comment = f->comment;
}

}  // namespace

void UpdateVolume(Kivol& k, CatEntryPtr volume) {
  CatEntryPtr old = FindChild(volume->Name.sv(), k.cat.Root);
  if (!old) return;
  ClearComment(k.heap, *volume);
  volume->Comment = old->Comment;
  old->Comment = nullptr;
  if (k.rd.KeepFacts) KeepFullComment(k, old, volume);

  // The old volume's directories by path text (already prefixed with the
  // volume's name), the first of equal paths winning as a search would.
  std::unordered_map<std::string_view, CatEntryPtr> oldDirs;
  for (CatEntryPtr d = old->FirstChild; d; d = d->Next)
    if (d->Comment) oldDirs.emplace(d->Comment->sv(), d);

  const PathTexts texts = VolumePathTexts(volume, volume->Name.sv());
  std::unordered_map<std::string_view, CatEntryPtr> oldEntries;
  for (CatEntryPtr dir = volume->FirstChild; dir; dir = dir->Next) {
    auto it = oldDirs.find(texts.text.at(dir.Index()));
    if (it == oldDirs.end()) continue;
    oldEntries.clear();
    for (CatEntryPtr o = it->second->FirstChild; o; o = o->Next) oldEntries.emplace(o->Name.sv(), o);
    for (CatEntryPtr e = dir->FirstChild; e; e = e->Next) {
      auto oe = oldEntries.find(e->Name.sv());
      if (oe == oldEntries.end()) continue;
      // A real name just read as the comment stands where the old entry had
      // none or had its real name of then; the user's own words are kept.
      const CommentPtr old = oe->second->Comment;
      if (k.rd.RealNameComments.count(e.Index()) && (!old || LooksLikeRealName(old->sv(), e->Name.sv())))
        continue;
      ClearComment(k.heap, *e);
      e->Comment = oe->second->Comment;
      oe->second->Comment = nullptr;
      if (k.rd.KeepFacts) KeepFullComment(k, oe->second, e);
    }
  }
  FreeSubtree(k.heap, old);
}

std::string TypedVolumePath(std::string_view entry) {
  bool letter = !entry.empty() && ((entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z'));
  if ((entry.size() >= 2 && entry[1] == ':') || letter) return UpperCase(entry);
  return std::string(entry);
}

void PrefixDirectoryPaths(Kivol& k, CatEntryPtr volume) {
  const PathTexts texts = VolumePathTexts(volume, volume->Name.sv());
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next) {
    const std::string& path = texts.text.at(d.Index());
    if (d->Comment) d->Comment->assign(path);
    else d->Comment = NewComment(k.heap, path);
  }
}
