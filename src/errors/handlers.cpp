// The critical-error dialogue and the run-time error report.
//
// How host failures reach the dialogue: the drive and printer layers fill a
// DeviceError and call ReportDeviceError, as DOS would call interrupt 24h.
//
//   host failure                          code ext  class/action  area     Abort
//   no image or medium behind the drive     2   21   5 / 7        0        152
//   read-only image (or a label written     0   19  11 / 7        2        150
//     on a host directory)
//   no FAT file system in the image         7   26  11 / 7        0        157
//   short read: the image ends too early    8   27  11 / 4        where    158
//   EIO on a read                          11   30   5 / 4        where    161
//   EIO on a write                         10   29   5 / 4        where    160
//   anything else on a drive               12   31  13 / 4        where    162
//   printer destination that cannot be      9   28   2 / 3  character      159
//     opened, is full, or lp not started                 device LPT1
//   printer destination that refuses       10   29   5 / 3  LPT1           160
//     the data otherwise, lp failing
//
// Classes: 2 temporary situation, 5 hardware error, 11 media error, 13
// unknown; actions: 3 user action, 4 abort, 7 retry after user action. The
// disk area is 0 boot sector/system, 1 FAT, 2 directory, 3 data.
//
// What the operation does with the answer: Retry repeats it, Ignore lets it
// report success, Fail returns its error result, Abort ends the run with the
// run-time error above, whose report the exit handler shows after writing
// unsaved changes to the recovery file.
#include "errors/handlers.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/store.h"
#include "dos/runerror.h"
#include "dos/dos.h"
#include "files/places.h"
#include "cp437/text.h"
#include "run/kivol.h"
#include "ui/window.h"

namespace {

struct PaddedText {
  int lead;
  const char* text;
};

// Extended error codes 0-89, each shown in a field of 40 characters.
const PaddedText kDosErrors[90] = {
    {13, "No error occured"},
    {10, "Invalid function number"},
    {14, "File not found"},
    {14, "Path not found"},
    {12, "No handle available"},
    {14, "Access denied"},
    {13, "Invalid handle"},
    {5, "Memory control blocks destroyed"},
    {11, "Insufficient memory"},
    {6, "Invalid memory block address"},
    {7, "Invalid SET command string"},
    {13, "Invalid format"},
    {10, "Invalid access code"},
    {14, "Invalid data"},
    {16, "Reserved"},
    {7, "Invalid drive specification"},
    {3, "Attempt to remove current directory"},
    {13, "Not same device"},
    {8, "No more files to be found"},
    {10, "Disk write protected"},
    {12, "Unknown unit ID"},
    {10, "Disk drive not ready"},
    {10, "Command not defined"},
    {12, "Disk data error"},
    {6, "Bad request structure length"},
    {13, "Disk seek error"},
    {9, "Unknown disk media type"},
    {10, "Disk sector not found"},
    {10, "Printer out of paper"},
    {6, "Write error - Printer Error?"},
    {15, "Read error"},
    {12, "General failure"},
    {9, "File sharing violation"},
    {9, "File locking violation"},
    {10, "Improper disk change"},
    {13, "No FCB available"},
    {9, "Sharing buffer overflow"},
    {16, "Reserved"}, {16, "Reserved"}, {16, "Reserved"}, {16, "Reserved"},  // 37-40
    {16, "Reserved"}, {16, "Reserved"}, {16, "Reserved"}, {16, "Reserved"},  // 41-44
    {16, "Reserved"}, {16, "Reserved"}, {16, "Reserved"}, {16, "Reserved"},  // 45-48
    {16, "Reserved"},                                                        // 49
    {6, "Network request not supported"},
    {6, "Remote computer not listening"},
    {8, "Duplicate name on network"},
    {9, "Network name not found"},
    {13, "Network busy"},
    {6, "Network device no longer exists"},
    {6, "NetBIOS command limit exceeded"},
    {6, "Network adapter hardware error"},
    {6, "Incorrect response from network"},
    {8, "Unexpected network error"},
    {6, "Incompatible remote adapter"},
    {12, "Print queue full"},
    {6, "Not enough space for print file"},
    {9, "Print file was deleted"},
    {8, "Network name was deleted"},
    {13, "Access denied"},
    {7, "Network device type incorrect"},
    {10, "Network name not found"},
    {8, "Network name limit exceeded"},
    {6, "NetBIOS session limit exceeded"},
    {11, "Temporarily paused"},
    {7, "Network request not accepted"},
    {2, "Print or disk re-direction is paused"},
    {16, "Reserved"}, {16, "Reserved"}, {16, "Reserved"}, {16, "Reserved"},  // 73-76
    {16, "Reserved"}, {16, "Reserved"}, {16, "Reserved"},                    // 77-79
    {11, "File already exists"},
    {16, "Reserved"},
    {14, "Cannot make"},
    {5, "Critical-error interrupt failure"},
    {10, "Too many redirections"},
    {10, "Duplicate redirection"},
    {11, "Duplicate password"},
    {12, "Invalid parameter"},
    {12, "Network data fault"},
    {13, "Undefined Error"},
};

const char* const kClasses[14] = {"",
                                  "Out of Resource",
                                  "Temporary situation",
                                  "Authorization Violation",
                                  "Internal Software Error",
                                  "Hardware Error",
                                  "System Error",
                                  "Program Error",
                                  "Not found",
                                  "Bad Format",
                                  "Locked",
                                  "Media Error",
                                  "Exists",
                                  "Unknown Error"};

const char* const kActions[8] = {"", "Retry", "Delay Retry", "User Action", "Abort", "Immediate Exit", "Ignore",
                                 "Retry"};

struct NumberedText {
  int number;
  const char* text;
};

const NumberedText kRunErrors[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error - Disk Full ?"},
    {102, "File not assigned"},
    {103, "File not opened"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unkown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow"},
    {203, "Heap overflow"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
};

constexpr int kWhite = 15, kBlack = 0;

int CentreCol(const std::string& s) { return (80 - static_cast<int>(s.size())) / 2; }

// A device header's name: 8 characters, blank-padded, ending at a zero byte.
std::string DeviceName(const std::string& name) {
  std::string n = name.substr(0, 8);
  n.resize(8, ' ');
  size_t z = n.find('\0');
  if (z != std::string::npos) n.resize(z);
  return n;
}

// The key that answers the dialogue; an extended key's scan code is taken
// with it, so that e.g. Ins (0, 82 = "R") answers nothing.
DevAnswer ReadAnswer(Kivol& k) {
  for (;;) {
    uint8_t c = ReadKey(k.term);
    if (c == 0) {
      ReadKey(k.term);
      continue;
    }
    switch (UpKey(c)) {
      case 'I': return DevAnswer::Ignore;
      case 'R': return DevAnswer::Retry;
      case 'A': return DevAnswer::Abort;
      case 'F': return DevAnswer::Fail;
      default: break;
    }
  }
}

DevAnswer AlwaysFail(Kivol&, const DeviceError&) { return DevAnswer::Fail; }

// An earlier run's recovery file is kept: the first free name is used.
std::string FirstFreeRecoveryName(const std::string& file) {
  std::string path = file + ".RECOVER";
  std::error_code ec;
  for (int n = 2; n <= 99 && std::filesystem::exists(path, ec); ++n) path = file + ".RECOVER" + std::to_string(n);
  return path;
}

// The places a recovery file goes when it cannot go beside the catalog:
// the user's state folder, then a folder of the run's own in the system's
// temporary directory (never a name there that another user could have
// laid in wait).
std::vector<std::string> FallbackRecoveryDirs() {
  std::vector<std::string> dirs;
  if (std::string state = StateDir(); !state.empty()) dirs.push_back(state);
  const char* t = std::getenv("TMPDIR");
  dirs.push_back(std::string(t && *t ? t : "/tmp") + "/kivol-XXXXXX");
  return dirs;
}

// A recovery file name in dir, made there first if need be; empty when the
// folder cannot be had.
std::string RecoveryFileIn(std::string dir, const std::string& base) {
  if (dir.ends_with("XXXXXX")) {
    if (!::mkdtemp(dir.data())) return {};
  } else {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) return {};
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  }
  return FirstFreeRecoveryName(dir + "/" + base);
}

// Writes the catalog in memory to its recovery file: beside the catalog,
// or else in the fall-back places. No dialogue may come up meanwhile: the
// user may be gone, so every device error fails.
void SaveRecoveryCatalog(Kivol& k) {
  if (!k.cat.CatalogChanged || !k.cat.Root) return;
  CriticalHandlerFn keep = std::move(k.err.criticalHandler);
  k.err.criticalHandler = AlwaysFail;
  std::vector<std::string> tried;
  std::string written;
  try {
    const std::string beside = RecoveryFileName(k);
    // The recovery file keeps what the catalog's own format keeps.
    std::unique_ptr<CatalogStore> store = StoreFor(CatalogHostPath(k));
    if (!beside.empty()) {
      if (store->Write(beside, k.cat, *k.dos.files, nullptr)) written = beside;
      else tried.push_back(beside);
    }
    std::string base = beside.substr(beside.find_last_of('/') + 1);
    base = base.substr(0, base.find(".RECOVER"));
    if (base.empty()) base = "CATALOG.CAT";
    for (const std::string& dir : FallbackRecoveryDirs()) {
      if (!written.empty()) break;
      const std::string path = RecoveryFileIn(dir, base);
      if (path.empty()) {
        tried.push_back(dir.ends_with("XXXXXX") ? dir.substr(0, dir.size() - 13) : dir);
        continue;
      }
      if (store->Write(path, k.cat, *k.dos.files, nullptr)) written = path;
      else tried.push_back(path);
    }
  } catch (...) {
  }
  k.err.criticalHandler = std::move(keep);
  std::string none;
  for (size_t i = 0; i < tried.size(); ++i)
    none += (i == 0 ? " to " : i + 1 == tried.size() ? " or " : ", ") + tried[i];
  if (written.empty())
    k.err.RecoveryNote = "kivol: the unsaved catalog could not be written" + none + "\n";
  else if (tried.empty())
    k.err.RecoveryNote = "kivol: the unsaved catalog was written to " + written + "\n";
  else
    k.err.RecoveryNote = "kivol: the unsaved catalog could not be written" + none + "; it was written to " +
                         written + "\n";
}

void ShowRunErrorReport(Kivol& k, int code) {
  // The report must come up even when the heap is exhausted (that may be the
  // error it reports): its screen save comes from a reserve of its own.
  const int64_t reserve = std::max<int64_t>(0, kWholeScreenSaveBytes - MemAvail(k.heap));
  k.heap.budget += reserve;
  {
    ScreenSave save;
    OpenWindow(k, save, 15, 23, 15, 65, kWhite, kBlack);
    WriteAt(k, "Fatal  Error", 34, 15, kWhite, kBlack);
    RunErrorText(k, code, k.err.DescriptionRow);
    WriteAt(k, "Run time error " + std::to_string(code), 30, k.err.NumberRow, kWhite, kBlack);
    WriteAt(k, "If you are unable to correct the error", 22, 17, kWhite, kBlack);
    WriteAt(k, "Please report the error and exact", 22, 18, kWhite, kBlack);
    WriteAt(k, "circumstances when it occurred to us.", 22, 19, kWhite, kBlack);
    WriteAt(k, " Press a key to continue ", 28, 20, kWhite, kBlack);
    // One key, typed after the report came up; when none can come (the
    // terminal is gone, the run was told to stop) the report does not wait.
    try {
      FlushKeyboard(k.term);
      if (ReadKey(k.term) == 0) ReadKey(k.term);
    } catch (const RunTimeError&) {
    } catch (const KeyScriptExhausted&) {
    }
    CloseWindow(k, save);
  }
  k.heap.budget -= reserve;
}

}  // namespace

std::string DosErrorText(int extCode) {
  if (extCode < 0 || extCode > 89) extCode = 89;
  std::string s(kDosErrors[extCode].lead, ' ');
  s += kDosErrors[extCode].text;
  s.resize(40, ' ');
  return s;
}

std::string ErrorClassText(int errClass) { return (errClass >= 1 && errClass <= 13) ? kClasses[errClass] : ""; }

std::string ActionText(int action) { return (action >= 1 && action <= 7) ? kActions[action] : ""; }

std::string RunErrorMessage(int number) {
  for (const auto& e : kRunErrors)
    if (e.number == number) return e.text;
  return "Unknown Error # " + std::to_string(number);
}

void RunErrorText(Kivol& k, int number, int row) {
  std::string s = RunErrorMessage(number);
  WriteAt(k, s, CentreCol(s), row, kWhite, kBlack);
}

void InitErrorHandling(Kivol& k) {
  k.err.DosVersion = 5;
  SetCursorVisible(k.term, false);
  k.err.PreviousCriticalHandler = k.err.criticalHandler;
  k.err.criticalHandler = CriticalErrorHandler;
  k.term.kbd.checkEnd = [&k] { CheckEndSignal(k); };
}

CriticalErrorTexts CriticalErrorLines(const Kivol& k, const DeviceError& e) {
  std::string message = DosErrorText(e.code + 19);
  std::string location;
  const std::string drive(1, static_cast<char>('A' + e.drive));
  if (e.disk) {
    location = " drive " + drive + ":";
    switch (e.area) {
      case 0: location += " dos communications area "; break;
      case 2: location += " disk directory area "; break;
      case 3: location += " files area "; break;
      default: break;
    }
  } else if (e.charDevice) {
    location = "character device " + DeviceName(e.device);
  } else {
    location = " disk in " + drive + ":";
    message = " general failure ";
  }
  std::string classText, advice;
  if (k.err.DosVersion >= 3) {
    message = DosErrorText(e.extCode);
    classText = ErrorClassText(e.errClass);
    advice = ActionText(e.action);
  }
  return {message, classText + location, "Suggested Action: " + advice};
}

DevAnswer CriticalErrorHandler(Kivol& k, const DeviceError& e) {
  ScreenSave save;
  OpenWindow(k, save, 15, 20, 15, 65, kWhite, kBlack);
  const CriticalErrorTexts t = CriticalErrorLines(k, e);
  const std::string& message = t.message;
  const std::string& location = t.location;
  const std::string& advice = t.advice;
  const std::string prompt = " I)gnore R)etry A)bort F)ail ? ";
  WriteAt(k, "Critical Error", 34, 15, kWhite, kBlack);
  WriteAt(k, message, CentreCol(message), 16, kWhite, kBlack);
  WriteAt(k, location, CentreCol(location), 17, kWhite, kBlack);
  WriteAt(k, prompt, CentreCol(prompt), 18, kWhite, kBlack);
  WriteAt(k, advice, CentreCol(advice), 19, kWhite, kBlack);

  // Keys typed before the box came up answer nothing: an Abort ends the run.
  FlushKeyboard(k.term);
  const DevAnswer answer = ReadAnswer(k);
  CloseWindow(k, save);
  if (answer == DevAnswer::Abort || answer == DevAnswer::Fail) SetCursorVisible(k.term, true);
  return answer;
}

std::string RecoveryFileName(Kivol& k) { return FirstFreeRecoveryName(CatalogHostPath(k)); }

std::string CatalogHostPath(Kivol& k) {
  std::string name = k.cat.CatalogFileName;
  if (name.empty()) name = k.set.def.DefaultCatalog;
  if (name.empty()) name = "CATALOG.CAT";
  std::string host;
  if (!UserFileHostPath(k.dos, name, true, host) || host.empty()) {
    // A catalog on a drive that is an image: the recovery goes to the
    // directory the program was started in.
    std::string base = name;
    size_t cut = base.find_last_of("\\/:");
    if (cut != std::string::npos) base = base.substr(cut + 1);
    if (base.empty()) base = "CATALOG.CAT";
    host = (std::filesystem::current_path() / base).string();
  }
  return host;
}

int ErrorExitHandler(Kivol& k, int exitCode, bool error) {
  if (error || k.err.EndSignal != 0) SaveRecoveryCatalog(k);
  // A run told to stop, or whose terminal is gone, has no one to read a box.
  if (error && k.err.EndSignal == 0) {
    try {
      ShowRunErrorReport(k, exitCode);
    } catch (...) {
      // Memory truly exhausted: the console is still given back below.
    }
  }
  SetCursorVisible(k.term, true);
  SetTextColor(k.term, 7);
  SetTextBackground(k.term, 0);
  k.ui.CurrentAttr = 7;
  k.err.criticalHandler = k.err.PreviousCriticalHandler;
  return exitCode;
}
