#include "diskread/volume.h"

#include <string>
#include <unordered_map>

#include "diskread/longnames.h"
#include "diskread/walk.h"
#include "dos/dos.h"
#include "term/keyboard.h"
#include "run/kivol.h"
#include "shell/shell.h"
#include "ui/editline.h"
#include "ui/primitives.h"
#include "ui/video.h"

unsigned char ReadCommandKey(Kivol& k) {
  unsigned char c = ReadKey(k.term);
  if (c == 0) {
    ReadKey(k.term);  // the scan code is not a letter typed
    return 0;
  }
  return UpKey(c);
}

bool ReadStopAsked(Kivol& k) {
  using namespace std::chrono_literals;
  if (k.rd.ReadStopped) return true;
  if ((k.rd.stopTicks++ & 63) != 0) return false;  // the clock read once in 64 entries
  const auto now = std::chrono::steady_clock::now();
  if (now - k.rd.stopLooked < 50ms) return false;  // a glance, not a wait
  k.rd.stopLooked = now;
  if (!TakeWaitingEsc(k.term)) return false;
  // Keys typed with the Esc are for the screen after the read, not answers.
  std::deque<uint8_t> aside = std::move(k.term.kbd.queue);
  std::deque<bool> asidePasted = std::move(k.term.kbd.pasted);
  k.term.kbd.queue.clear();
  k.term.kbd.pasted.clear();
  Cell rows[2][kScreenCols];  // the status rows, put back when the read goes on
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < kScreenCols; ++c) rows[r][c] = CellAt(k.term.scr, 23 + r, c + 1);
  const int attr = k.ui.CurrentAttr;
  k.rd.ReadStopped = StatusQuestion(k, " STOP READING THIS VOLUME ? (Y/N) ");
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < kScreenCols; ++c) CellAt(k.term.scr, 23 + r, c + 1) = rows[r][c];
  ++k.term.scr.changes;
  k.ui.CurrentAttr = attr;
  asidePasted.resize(aside.size(), false);
  k.term.kbd.pasted.resize(k.term.kbd.queue.size(), false);
  k.term.kbd.queue.insert(k.term.kbd.queue.begin(), aside.begin(), aside.end());
  k.term.kbd.pasted.insert(k.term.kbd.pasted.begin(), asidePasted.begin(), asidePasted.end());
  k.rd.stopLooked = std::chrono::steady_clock::now();  // the next glance after 50 ms more of reading
  k.rd.stopTicks = 0;
  PresentNow(k.term);
  return k.rd.ReadStopped;
}

namespace {

// Once for a volume whose walk left directories out for their depth; the
// status rows come back as they were.
void TellTooDeep(Kivol& k) {
  Cell rows[2][kScreenCols];
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < kScreenCols; ++c) rows[r][c] = CellAt(k.term.scr, 23 + r, c + 1);
  FlushKeyboard(k.term);
  ShowMessageTakingKey(k, kTooDeepMessage);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < kScreenCols; ++c) CellAt(k.term.scr, 23 + r, c + 1) = rows[r][c];
  ++k.term.scr.changes;
}

}  // namespace

bool ReadVolume(Kivol& k, CatEntryPtr volume, std::string_view source) {
  k.cat.OutOfMemory = false;
  k.rd.WalkBroken = false;
  k.rd.ReadStopped = false;
  k.rd.stopLooked = {};
  k.rd.stopTicks = 0;
  k.rd.RealNameComments.clear();
  int rc;
  if (k.rd.PathMode) {
    // An empty path is the current directory of the current drive.
    rc = source.empty() ? DosErr::Ok : ChangeDir(k.dos, source);
  } else {
    rc = ChangeDir(k.dos, std::string(source.substr(0, 1)) + ":\\");
  }
  if (rc != DosErr::Ok) return false;

  ReadVolumeLabel(k, volume);
  std::string_view name = volume->Name.sv();
  FastWrite(k, 16, 24, k.term.scr.textAttr,
            name == ":" ? std::string_view("<no volume label>") : name.substr(0, name.size() - 1));
  const size_t tooDeepBefore = k.dos.tooDeep;
  {
    VolumeReadScope walk(k.dos);
    ReadDirectoryTree(k, volume, "");
  }
  if (k.rd.ReadStopped) return false;  // the user's choice: nothing to say
  if (k.cat.OutOfMemory) {
    TooLittleMemory(k);
    return false;
  }
  // A walk that lost its place read only part of the volume.
  if (k.rd.WalkBroken) return false;
  if (k.dos.tooDeep != tooDeepBefore) TellTooDeep(k);
  return true;
}

void ReadVolumeLabel(Kivol& k, CatEntryPtr volume) {
  std::string found;
  std::string label;
  if (LabelSearch(k.dos, found) == DosErr::Ok) {
    label = found.substr(0, 11);
    while (!label.empty() && static_cast<unsigned char>(label.back()) < 0x21) label.pop_back();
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

std::string GeneratedLabel(Kivol& k) {
  for (unsigned n = 1;; ++n) {
    std::string name = "DISK" + std::to_string(n) + ":";
    if (!FindChild(name, k.cat.Root)) return name;
  }
}

bool LabelDialog(Kivol& k, CatEntryPtr volume) {
  int attr = WindowAttr(k);
  k.ui.CurrentAttr = attr;
  ClearArea(k, 13, 12, 66, 19, WindowBackground);
  std::string_view name = volume->Name.sv();
  FastWrite(k, 12, 13, attr,
            name == ":" ? std::string("This volume has no label")
                        : "Current volume label is " + std::string(name));
  FastWrite(k, 13, 13, attr, "Enter a new label name or press <ENTER>");
  FastWrite(k, 14, 13, attr, "to generate a unique label: ");
  SetCursorPos(k.term, 14, 41);
  std::string entry;
  EditLine(k, entry, 11);
  if (EditExitKey(k) == 27) return false;

  std::string newName = LabelName(entry);
  if (newName == ":") newName = GeneratedLabel(k);
  FastWrite(k, 14, 41, attr, newName);
  FastWrite(k, 16, 19, attr, "Write label to disk? (Y/N)");
  unsigned char c;
  do c = ReadCommandKey(k);
  while (c != 'Y' && c != 'N' && c != 27);
  if (c == 27) return false;
  if (c == 'Y') WriteVolumeLabel(k, newName);
  volume->Name.assign(newName);
  return true;
}

void WriteVolumeLabel(Kivol& k, std::string_view name) {
  FastWrite(k, 16, 19, WindowAttr(k) | 0x80, "   Writing label to disk   ");
  std::string label(name.substr(0, name.find(':')));
  label = PadRight(label, 11);
  std::string existing;
  // Failures (a write-protected disk, a name refused) are not reported: the
  // catalog takes the name all the same.
  if (LabelSearch(k.dos, existing) == DosErr::Ok) LabelRename(k.dos, label);
  else LabelCreate(k.dos, label);
}

void UpdateVolume(Kivol& k, CatEntryPtr volume) {
  FastWrite(k, 16, 31, WindowAttr(k) | 0x80, "Updating volume...");
  CatEntryPtr old = FindChild(volume->Name.sv(), k.cat.Root);
  if (!old) return;
  ClearComment(k.heap, *volume);
  volume->Comment = old->Comment;
  old->Comment = nullptr;

  // The old volume's directories by path text (already prefixed with the
  // volume's name), the first of equal paths winning as a search would.
  std::unordered_map<std::string_view, CatEntryPtr> oldDirs;
  for (CatEntryPtr d = old->FirstChild; d; d = d->Next)
    if (d->Comment) oldDirs.emplace(d->Comment->sv(), d);

  std::string prefix(volume->Name.sv());
  std::unordered_map<std::string_view, CatEntryPtr> oldEntries;
  for (CatEntryPtr dir = volume->FirstChild; dir; dir = dir->Next) {
    auto it = oldDirs.find(Cut(prefix + std::string(CommentText(*dir)), 80));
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
    }
  }
  FreeSubtree(k.heap, old);
}
