#include "catalog_dialogs/dialogs.h"

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>

#include "catalog/store.h"
#include "catalog/volume_register.h"
#include "dos/dos.h"
#include "files/filelock.h"
#include "files/textfile.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/editline.h"
#include "ui/primitives.h"
#include "ui/screen_reporter.h"
#include "ui/video.h"

namespace {

constexpr int kBoxWidth = 46;

// A 46 by 7 single-line box at (x, y) in the window colours; the top border
// carries title after `before` border characters.
void DrawBox(Kivol& k, int x, int y, std::string_view title = {}, int before = 0) {
  k.ui.CurrentAttr = WindowAttr(k);
  const int a = k.ui.CurrentAttr;
  const int inner = kBoxWidth - 2;
  std::string top = "\xDA" + std::string(before, '\xC4') + std::string(title) +
                    std::string(inner - before - static_cast<int>(title.size()), '\xC4') + "\xBF";
  FastWrite(k, y, x, a, top);
  const std::string side = "\xB3" + std::string(inner, ' ') + "\xB3";
  for (int r = 1; r <= 5; ++r) FastWrite(k, y + r, x, a, side);
  FastWrite(k, y + 6, x, a, "\xC0" + std::string(inner, '\xC4') + "\xD9");
}

void ClearBox(Kivol& k, int x, int y) { ClearArea(k, x, y, x + kBoxWidth - 1, y + 6, 0); }

void StatusLines(Kivol& k, int col, std::string_view text) {
  ShowMemFree(k);
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, col, 24, text);
}

void WindowColours(Kivol& k) {
  SetTextColor(k.term, Color(k, WindowText));
  SetTextBackground(k.term, Color(k, WindowBackground));
}

void BlinkColours(Kivol& k) {
  SetTextBackground(k.term, Color(k, WindowBackground));
  SetTextColor(k.term, Color(k, WindowText) + 128);
}

// Y or N (and ESC when offered), upper-cased; other keys are ignored.
unsigned char AskKey(Kivol& k, bool escToo) {
  for (;;) {
    unsigned char key = UpKey(ReadKey(k.term));
    if (key == 'Y' || key == 'N' || (escToo && key == 27)) return key;
  }
}

// The name box of Write and Read: its title, the prompt with the current
// name as the default, and the field; returns what was typed.
std::string AskCatalogName(Kivol& k, int x, int y, std::string_view title, int promptCol,
                           std::string_view prompt) {
  StatusLines(k, 33, "<ESC> to exit");
  DrawBox(k, x, y, title, 10);
  const int a = k.ui.CurrentAttr;
  FastWrite(k, y + 2, x + promptCol, a, prompt);
  FastWrite(k, y + 2, x + 31, a, PadRight(k.cat.CatalogFileName, 12));
  FastWrite(k, y + 2, x + 43, a, ")");
  FastWrite(k, y + 3, x + 2, a, "-->");
  WindowColours(k);
  MoveCursor(k.term, x + 6, y + 3);
  std::string value;
  EditLine(k, value, 39);
  return value;
}

enum class WriteOutcome { Escaped, Written, Failed, Kept };

constexpr char kChangedQuestion[] = " CATALOG CHANGED ON DISK SINCE IT WAS READ - REPLACE IT ? (Y/N) ";

// Whether hostPath is the catalog file that did not read cleanly, still as
// it was then.
bool IsDamagedFile(const Kivol& k, const std::string& hostPath) {
  const FileStamp& d = k.cat.DamagedFile;
  return d.known && d.hostPath == hostPath && SameStamp(d, CatalogFileStamp(hostPath));
}

// Holds the catalog file at hostPath for the write, asking first when
// another run wrote it since it was read: false when the user says N (the
// file and the changes in memory both stay).
bool MayReplaceCatalog(Kivol& k, const std::string& hostPath, std::unique_ptr<CatalogHold>& hold) {
  for (;;) {
    // Another run writing the file is waited for; a file that cannot be
    // held is written all the same, as before.
    LockResult r;
    hold = HoldCatalogFile(hostPath, false, std::chrono::seconds(10), r, k.cat.Backing);
    if (!CatalogChangedSince(k.cat.ReadStamp, hostPath, hold.get())) return true;
    FileStamp now = hold ? hold->Stamp() : CatalogFileStamp(hostPath);
    hold.reset();
    if (!StatusQuestion(k, kChangedQuestion)) return false;
    k.cat.ReadStamp = now;  // replaced as it is now; asked again if it changes once more
  }
}

// The newest recovery file (written when a run with unsaved changes was
// ended) beside the catalog file at hostPath, when it is newer than that
// file or the file does not exist; empty otherwise.
std::string NewerRecoveryFile(const std::string& hostPath) {
  struct stat cat {}, log {};
  const bool catalogThere = stat(hostPath.c_str(), &cat) == 0;
  // A database catalog's last writes may be in its log still.
  if (catalogThere && stat((hostPath + "-wal").c_str(), &log) == 0 && log.st_size > 0 &&
      (log.st_mtim.tv_sec > cat.st_mtim.tv_sec ||
       (log.st_mtim.tv_sec == cat.st_mtim.tv_sec && log.st_mtim.tv_nsec > cat.st_mtim.tv_nsec)))
    cat.st_mtim = log.st_mtim;
  std::string best;
  struct timespec bestTime {};
  for (int n = 1; n <= 99; ++n) {
    const std::string path = hostPath + ".RECOVER" + (n == 1 ? std::string() : std::to_string(n));
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto newer = [](const struct timespec& a, const struct timespec& b) {
      return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    if (catalogThere && !newer(st.st_mtim, cat.st_mtim)) continue;
    if (best.empty() || newer(st.st_mtim, bestTime)) {
      best = path;
      bestTime = st.st_mtim;
    }
  }
  return best;
}

std::string RecoveryQuestion(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::string head = " NEWER RECOVERY FILE ", tail = " - READ IT INSTEAD ? (Y/N) ";
  return head + Cut(name, 80 - head.size() - tail.size()) + tail;
}

WriteOutcome WriteDialog(Kivol& k, int x, int y) {
  std::string value =
      AskCatalogName(k, x, y, " Write Catalog to disk ", 2, "Enter catalog name (default= ");
  if (EditExitKey(k) == 27) {
    ClearBox(k, x, y);
    return WriteOutcome::Escaped;
  }
  if (!value.empty()) k.cat.CatalogFileName = Cut(value, 80);
  MoveCursor(k.term, x + 6, y + 3);
  WriteText(k.term, k.cat.CatalogFileName);
  BlinkColours(k);
  MoveCursor(k.term, x + 10, y + 5);
  WriteText(k.term, "Writing catalog to disk...");
  PresentNow(k.term);

  std::string host;
  bool ok = UserFileHostPath(k.dos, k.cat.CatalogFileName, true, host);
  if (ok && IsDamagedFile(k, host) && !StatusQuestion(k, " REPLACE THE DAMAGED FILE ? (Y/N) ")) {
    // N: what is left of the file stays for mending by hand.
    ClearBox(k, x, y);
    return WriteOutcome::Kept;
  }
  if (ok) {
    std::unique_ptr<CatalogHold> hold;
    if (!MayReplaceCatalog(k, host, hold)) {
      // N: the file on disk and the changes in memory both stay.
      ClearBox(k, x, y);
      return WriteOutcome::Kept;
    }
    ok = WriteCatalogFile(host, k.cat, *k.dos.files, hold.get());
    if (ok) k.cat.ReadStamp = hold ? hold->Stamp() : CatalogFileStamp(host);
    // A text catalog's volumes read this run are recognised through the register.
    if (ok && !CatalogKeepsFacts(host)) RegisterReadVolumes(k.cat, host);
    if (ok && k.cat.DamagedFile.hostPath == host) k.cat.DamagedFile = {};
  }
  if (ok) {
    k.cat.CatalogChanged = false;
  } else {
    // The old file, if any, is as it was; the changes are still only in
    // memory, and the user must know it. The key that dismisses the
    // message is taken, so that it does not also act as a command.
    k.cat.CatalogIOError = true;
    FlushKeyboard(k.term);
    ShowMessageTakingKey(k, " ERROR WRITING THIS CATALOG -- CHANGES NOT SAVED ");
  }
  ClearBox(k, x, y);
  return ok ? WriteOutcome::Written : WriteOutcome::Failed;
}

}  // namespace

void NewCatalog(Kivol& k) {
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 30, 23, "...one moment please...");
  PresentThrottled(k.term);
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
}

bool SaveChangesQuestion(Kivol& k, int x, int y) {
  bool result = true;
  if (k.cat.CatalogChanged) {
    StatusLines(k, 34, "<ESC> to abort");
    DrawBox(k, x, y);
    const int a = k.ui.CurrentAttr;
    FastWrite(k, y + 2, x + 2, a, "Changes have been made to the current");
    FastWrite(k, y + 3, x + 2, a, "catalog-- do you wish to save it to disk");
    FastWrite(k, y + 4, x + 2, a, "before continuing? (Y/N)");
    BlinkColours(k);
    MoveCursor(k.term, x + 21, y + 4);
    WriteText(k.term, "(Y/N)");
    unsigned char key = AskKey(k, true);
    k.sh.lastKey = key;
    if (key == 27) result = false;
    // A save that failed or was declined keeps the caller from giving up
    // the catalog.
    else if (key == 'Y') {
      WriteOutcome w = WriteDialog(k, x, y);
      result = w != WriteOutcome::Failed && w != WriteOutcome::Kept;
    }
  }
  ClearBox(k, x, y);
  return result;
}

void WriteCatalogDialog(Kivol& k, int x, int y) { WriteDialog(k, x, y); }

void ReadCatalogDialog(Kivol& k, int x, int y) {
  k.cat.CatalogIOError = false;
  k.cat.OutOfMemory = false;
  if (SaveChangesQuestion(k, x, y)) {
    NewCatalog(k);
    k.cat.ReadStamp = {};
    CatalogReadReport report;
    std::string readFrom;  // the file read, if any
    bool fromRecovery = false;
    for (;;) {
      std::string value =
          AskCatalogName(k, x, y, " Read Catalog from disk ", 3, "Enter catalog name (default=");
      if (EditExitKey(k) == 27) break;
      if (CompareNames(value, " ") > 0) k.cat.CatalogFileName = Cut(value, 80);
      k.cat.CatalogFileName = UpperCase(k.cat.CatalogFileName);
      BlinkColours(k);
      MoveCursor(k.term, x + 6, y + 3);
      WriteText(k.term, k.cat.CatalogFileName);

      std::string host;
      const UserFile at = FindUserFile(k.dos, k.cat.CatalogFileName, host);
      const bool exists = at == UserFile::Found;
      auto read = [&](CatalogSource& from, const std::string& path) {
        MoveCursor(k.term, x + 10, y + 5);
        WriteText(k.term, "Reading catalog from disk...");
        PresentNow(k.term);
        ScreenReporter rep(k);
        report = from.Read(k.cat, k.heap, rep);
        readFrom = path;
      };
      // Unsaved changes that a run ended with, newer than the catalog file
      // (or with no such file): offered in its place.
      const std::string beside = at == UserFile::None ? std::string() : host;
      const std::string recovery = beside.empty() ? std::string() : NewerRecoveryFile(beside);
      if (!recovery.empty() && StatusQuestion(k, RecoveryQuestion(recovery))) {
        if (std::unique_ptr<CatalogSource> src = OpenCatalogFile(recovery)) {
          k.cat.ReadStamp = CatalogFileStamp(beside);  // a write replaces the catalog file as it is now
          read(*src, recovery);
          fromRecovery = true;
          break;
        }
      }
      if (std::unique_ptr<CatalogSource> src = exists ? OpenCatalogFile(host) : nullptr) {
        k.cat.ReadStamp = src->Stamp();
        read(*src, host);
        break;
      }
      MoveCursor(k.term, x + 15, y + 5);
      WriteText(k.term, "New File? (Y/N)");
      if (AskKey(k, false) == 'Y') {
        // A file of this name that appears before the first write is
        // another run's.
        if (UserFileHostPath(k.dos, k.cat.CatalogFileName, true, host)) k.cat.ReadStamp = CatalogFileStamp(host);
        break;
      }
    }
    const bool damaged = !readFrom.empty() && !report.newer && (k.cat.CatalogIOError || report.cutShort);
    if (k.cat.CatalogIOError || k.cat.OutOfMemory) {
      NewCatalog(k);
      k.cat.ReadStamp = {};
    } else if (fromRecovery) {
      k.cat.CatalogChanged = true;  // not yet in the catalog file
    }
    if (report.newer) {
      // Refused whole: the file is never written over (its store says no).
      FlushKeyboard(k.term);
      ShowMessageTakingKey(k, " THIS CATALOG IS OF A NEWER VERSION OF KIVOL - NOT READ ");
    } else if (damaged) {
      // The user must know, and the file must not be replaced unasked by
      // what little could be read of it.
      k.cat.DamagedFile = CatalogFileStamp(readFrom);
      const std::string n = std::to_string(report.entries) + (report.entries == 1 ? " ENTRY" : " ENTRIES");
      FlushKeyboard(k.term);
      ShowMessageTakingKey(k, k.cat.CatalogIOError ? " ERROR READING THIS CATALOG - " + n + " READ "
                                                    : " THIS CATALOG ENDS TOO SOON - " + n + " READ ");
    } else if (!readFrom.empty() && k.cat.DamagedFile.hostPath == readFrom) {
      k.cat.DamagedFile = {};  // it reads cleanly now
    }
  }
  ClearBox(k, x, y);
}
