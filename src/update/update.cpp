/*
 * Reads disks one after another into the catalog tree, asking the user whatever the reading leaves
 * open. The key loop only picks a source; ReadOneVolume then fills an entry that stands outside
 * the tree, settles its name, and either links it under k.cat.Root or frees it. That name steers
 * the whole path: the questions change volume->Name, a bare ":" means no label, and a name already
 * under Root holds the volume back until it is updated, renamed or given up. The text handed back
 * becomes LastVolumeRead, which the next round of the loop shows.
 */
#include "update/update.h"

#include <string>

#include "catalog/dates.h"
#include "diskread/volume.h"
#include "dos/dos.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "term/keyboard.h"
#include "term/layers.h"
#include "ui/editline.h"
#include "ui/field.h"
#include "ui/primitives.h"
#include "ui/screen_reporter.h"
#include "ui/video.h"

namespace {

void ClearWorkArea(Kivol& k) { ClearArea(k, 13, 12, 66, 19, WindowBackground); }

// Row 23 while a drive is chosen: which of a drive's several diskette
// images is in it, or that none is left.
void ShowDiskette(Kivol& k, const std::string& source) {
  std::string name;
  size_t number = 0, count = 0;
  std::string line;
  // Only a single drive letter is looked up, "A" as drive 0; an empty source or "*" gives an empty
  // line.
  if (source.size() == 1 && source[0] >= 'A' && source[0] <= 'Z' &&
      DisketteInDrive(k.dos, source[0] - 'A', name, number, count)) {
    line = "  Drive " + source + ": ";
    // A number past the count means every image has had its turn: with 3 images, number 4 gives
    // "no more diskettes".
    if (number > count) line += "no more diskettes";
    else line += Cut(name, 50) + ", " + std::to_string(number) + " of " + std::to_string(count);
  }
  WriteMenuLine(k, 1, 23, line);
}

void DrawUpdateBox(Kivol& k, int attr) {
  // With its two borders each row is 59 cells wide, columns 10 to 68. Text put into row() is
  // padded to 57, so the right border stays in line; the title fits exactly with 17 + 23 + 17.
  const std::string bar(57, '\xC4');
  auto row = [&](int r, std::string_view inner) {
    FastWrite(k, r, 10, attr, "\xB3" + PadRight(inner, 57) + "\xB3");
  };
  FastWrite(k, 4, 10, attr, "\xDA" + bar + "\xBF");
  row(5, std::string(17, ' ') + "Read disks into catalog" + std::string(17, ' '));
  row(6, "");
  row(7, "  Catalog file  :");
  row(8, "  Last Vol. Read:");
  row(9, "  Source drive  :");
  FastWrite(k, 10, 10, attr, "\xC3" + bar + "\xB4");
  for (int r = 11; r <= 19; ++r) row(r, "");
  FastWrite(k, 20, 10, attr, "\xC0" + bar + "\xD9");
}

// The modern screen's path field: as long as a path of the host, scrolling
// in the box's row.
constexpr size_t kLongestPath = 4096;

}  // namespace

// False covers three cases: no recogniser set, a medium not known, and an answer other than yes.
// In each the volume keeps its name, and ReadOneVolume goes on to its other questions.
bool UpdateKnownVolume(Kivol& k, CatEntryPtr volume) {
  if (!k.rd.recogniseMedium) return false;
  const DiskReadState::KnownVolume known = k.rd.recogniseMedium(volume);
  if (!known.volume) return false;
  std::string_view name = known.volume->Name.sv();
  // The colon is dropped for the question only; the name assigned below keeps it.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  // INT64_MIN stands for a volume without a reading time, and the question then leaves the date
  // out. Otherwise the first ten characters are the date, as in 2001-02-03.
  std::string when = known.readAt == INT64_MIN ? std::string() : IsoDateTime(known.readAt).substr(0, 10);
  std::string question = " THIS IS VOLUME " + std::string(name);
  if (!when.empty()) question += ", READ " + when;
  question += " - UPDATE IT ? (Y/N) ";
  if (!StatusQuestion(k, question)) return false;
  volume->Name.assign(known.volume->Name.sv());
  FastWrite(k, 16, 31, WindowAttr(k) | 0x80, "Updating volume...");
  UpdateVolume(k, volume);
  return true;
}

// A refusal leaves the name as it was, so the loop in ReadOneVolume still finds it taken and asks
// there. An unlabelled volume is left to LabelDialog.
bool OfferNameOfItsOwn(Kivol& k, CatEntryPtr volume) {
  if (!k.rd.anotherMedium || volume->Name.sv() == ":") return false;
  CatEntryPtr there = FindChild(volume->Name.sv(), k.cat.Root);
  if (!there || !k.rd.anotherMedium(there)) return false;
  const std::string next = GeneratedLabel(k);
  // The comparison counts as 1 when a colon ends the name, so "DISK1:" is cut from 6 to 5
  // characters and "DISK1" stays whole.
  auto bare = [](std::string_view n) { return std::string(n.substr(0, n.size() - (!n.empty() && n.back() == ':'))); };
  if (!StatusQuestion(k, " VOLUME " + bare(volume->Name.sv()) + " IS ANOTHER MEDIUM - ADD THIS ONE AS " + bare(next) +
                             " ? (Y/N) "))
    return false;
  volume->Name.assign(next);
  return true;
}

unsigned char ReadCommandKey(Kivol& k) {
  unsigned char c = ReadKey(k.term);
  if (c == 0) {
    // Left in the buffer, the scan code would be the next command: in the DOS convention F10 sends
    // 0 and then 68, which is the letter D.
    ReadKey(k.term);  // the scan code is not a letter typed
    return 0;
  }
  return UpKey(c);
}

// volume->Name is set only at the very end, so ESC at either question leaves it untouched.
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

  // An entry without a usable name comes back as ":", which is what asks for a generated label.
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
  // Without a colon find gives npos and the whole name is taken. The label is then padded to the
  // 11 characters of a DOS volume label.
  std::string label(name.substr(0, name.find(':')));
  label = PadRight(label, 11);
  std::string existing;
  // Failures (a write-protected disk, a name refused) are not reported: the
  // catalog takes the name all the same.
  if (LabelSearch(k.dos, existing) == DosErr::Ok) LabelRename(k.dos, label);
  else LabelCreate(k.dos, label);
}

std::string ReadOneVolume(Kivol& k, std::string source) {
  k.rd.PathMode = false;
  int attr = WindowAttr(k);
  k.ui.CurrentAttr = attr;
  ClearWorkArea(k);
  bool escaped = false;
  if (source == "*") {
    k.rd.PathMode = true;
    FastWrite(k, 13, 18, attr, "Enter COMPLETE PATH to be assigned as VOLUME");
    FastWrite(k, 15, 13, attr, " -> ");
    SetCursorPos(k.term, 15, 17);
    std::string entry;
    if (ModernScreen(k.term.scr)) {
      // The whole path is read; the volume is named by its first characters.
      FieldSpec spec;
      spec.maxChars = kLongestPath;
      spec.place = [] { return FieldPlace{false, 15, 17, 49}; };
      std::u32string typed;
      escaped = EditField(k, typed, spec) == Key::Esc;
      // On this screen source keeps the full path for reading while VolumePath gets 12 characters
      // of it. The other branch reads by the same 12 characters it stores.
      source = TypedVolumePath(Cp437Of(typed));
      k.rd.VolumePath = Cut(source, 12);
    } else {
      EditLine(k, entry, 12);
      escaped = EditExitKey(k) == 27;
      k.rd.VolumePath = Cut(TypedVolumePath(entry), 12);
      source = k.rd.VolumePath;
    }
  }
  k.ui.CurrentAttr = attr;
  ClearWorkArea(k);
  FastWrite(k, 13, 26, attr, "Reading Volume in drive " + source.substr(0, 1) + ":");
  FastWrite(k, 16, 13, attr, "Volume   : ");
  FastWrite(k, 15, 13, attr, "Directory: ");

  // A reading that fails or is left with ESC returns the previous text, so the screen goes on
  // showing the last volume read.
  std::string result = k.rd.LastVolumeRead;
  CatEntryPtr volume = NewEntry(k.heap);
  // Until it joins the catalog the volume is this reader's: freed here also
  // when the run ends on the way.
  struct Owned {
    // Both members are references, so setting volume to nullptr below is what disarms the
    // destructor. Each path that frees the entry or hands it over must do so, or it would be freed
    // twice.
    Kivol& k;
    CatEntryPtr& v;
    ~Owned() {
      if (v) FreeSubtree(k.heap, v);
    }
  } owned{k, volume};
  // The editor left with ESC names no path: nothing is read.
  ScreenReporter rep(k);
  if (escaped || !ReadVolume(k, rep, volume, source)) {
    FreeSubtree(k.heap, volume);
    volume = nullptr;
  } else {
    int drive = CurrentDrive(k.dos);
    ShowMemFree(k);
    bool going = true;
    // The order matters: a recognised volume skips the naming questions, and a new name offered
    // here is in place before the loop looks for duplicates.
    const bool known = ModernScreen(k.term.scr) && UpdateKnownVolume(k, volume);
    if (!known && ModernScreen(k.term.scr)) OfferNameOfItsOwn(k, volume);
    if (!known && volume->Name.sv() == ":") going = LabelDialog(k, volume);
    // The name is looked up again after each answer, so U and L lead on only once no child of Root
    // bears it. ESC ends the loop through going.
    while (going && FindChild(volume->Name.sv(), k.cat.Root)) {
      SetTextColor(k.term, Color(k, WindowText));
      k.ui.CurrentAttr = attr;
      ClearWorkArea(k);
      std::string name(volume->Name.sv());
      FastWrite(k, 12, 13, attr, "Volume " + name + " already exists.");
      FastWrite(k, 14, 13, attr, "U: Update " + name + " in " + k.cat.CatalogFileName);
      FastWrite(k, 15, 13, attr, "L: Label diskette in drive " + source);
      unsigned char c = ReadCommandKey(k);
      // The result is ignored on purpose of the loop: ESC in the dialog keeps the old name, and
      // the same question comes up again.
      if (c == 'L') LabelDialog(k, volume);
      else if (c == 'U') {
        FastWrite(k, 16, 31, WindowAttr(k) | 0x80, "Updating volume...");
        UpdateVolume(k, volume);
      }
      else if (c == 27) going = false;
    }
    // This is a view into the entry, so the text is copied into result before the entry can be
    // freed below. It is returned even when the volume is given up.
    std::string_view name = volume->Name.sv();
    if (name == ":") result = "<no label>";
    else if (!name.empty() && name.back() == ':') result = std::string(name.substr(0, name.size() - 1));
    else result = std::string(name);
    if (going && name != ":" && !k.cat.OutOfMemory) {
      PrefixDirectoryPaths(k, volume);
      InsertSorted(volume, k.cat.Root);
      k.cat.CatalogChanged = true;
      volume = nullptr;  // the catalog's now
      VolumeJoined(k.dos, drive);
    } else {
      FreeSubtree(k.heap, volume);
      volume = nullptr;
    }
  }
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 30, 24, " <ESC> to exit");
  return result;
}

void UpdateScreen(Kivol& k) {
  ShowMemFree(k);
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 65, 24, "<ESC> to exit");
  // The current directory is put back on leaving, whatever the readings in between changed.
  std::string saved = GetCurrentDir(k.dos);
  std::string source;
  int attr = WindowAttr(k);
  DrawUpdateBox(k, attr);
  const Defaults& d = k.set.def;
  for (;;) {
    ShowMemFree(k);
    SetTextColor(k.term, Color(k, WindowText));
    SetTextBackground(k.term, Color(k, WindowBackground));
    // Taken afresh each round, like the colours above, so the whole area is redrawn with the
    // current settings after a reading.
    attr = WindowAttr(k);
    k.ui.CurrentAttr = attr;
    FastWrite(k, 7, 29, attr, k.cat.CatalogFileName);
    FastWrite(k, 8, 29, attr, PadRight(k.rd.LastVolumeRead, 12));
    FastWrite(k, 9, 29, attr, source);
    ClearWorkArea(k);
    FastWrite(k, 13, 13, attr, "Press A-D to select source drive");
    FastWrite(k, 15, 13, attr, "Press <ENTER> to begin reading source diskette");
    FastWrite(k, 17, 20, attr, "      Exclude mask:         ");
    FastWrite(k, 18, 20, attr, "      Include mask:         ");
    FastWrite(k, 19, 20, attr, "      Reading Contents of Archives ");
    FastWrite(k, 17, 39, attr, d.ExcludeActive ? " Active  " : " Inactive");
    FastWrite(k, 18, 39, attr, d.IncludeActive ? " Active  " : " Inactive");
    // Goes over the leading blanks of the line above, making it read "NOT Reading Contents of
    // Archives".
    if (!d.ArchiveRead) FastWrite(k, 19, 20, -1, "NOT");
    ShowDiskette(k, source);

    unsigned char c = ReadCommandKey(k);
    if ((c >= 'A' && c <= 'Z') || c == '*') {
      // A letter or "*" only sets the source, which the next round displays; reading waits for
      // ENTER, which does nothing while source is empty.
      source = std::string(1, static_cast<char>(c));
    } else if (c == 13 && !source.empty()) {
      k.rd.LastVolumeRead = ReadOneVolume(k, source);
    } else if (c == 27 && !KeyPressed(k.term)) {
      // Reached only when no further key waits behind the ESC; otherwise the loop goes on and
      // reads that key.
      break;
    }
  }
  ChangeDir(k.dos, saved);
  ClearArea(k, 10, 4, 70, 20, ScreenBackground);
}
