/*
 * Lets a command do the screens' reading work with no screen. The Session constructor hangs its
 * reporter and a critical-error handler on Kivol, then applies the defaults and begins an empty
 * catalog, which LoadCatalog fills. The destructor takes both hooks off again. Messages leave
 * through Say or the reporter, results through the buffered Output, and code page 437 text becomes
 * UTF-8 on the way.
 */
#include "commands/session.h"

#include <string>

#include "catalog/store.h"
#include "catalog_dialogs/dialogs.h"
#include "errors/handlers.h"
#include "dos/dos.h"
#include "cp437/cp437.h"
#include "files/textfile.h"
#include "settings/deffile.h"
#include "run/kivol.h"
#include "cp437/text.h"

namespace {

// Strips spaces only, no tabs. "  AB " has a = 2 and b = 3, so two bytes are kept; a blank text
// gives an empty one.
std::string Trimmed(std::string_view t) {
  size_t a = t.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  size_t b = t.find_last_not_of(' ');
  return std::string(t.substr(a, b - a + 1));
}

}  // namespace

std::string NewerCatalogText(const std::string& name) {
  return "the catalog file " + name + " is of a newer version of kivol; it is not read, nor written over";
}

void ErrReporter::Message(std::string_view text) {
  std::string t = Trimmed(text);
  // Only a repeat that follows directly is dropped: A, A, B, A comes out as A, B, A.
  if (t == last) return;
  last = t;
  std::string line;
  AppendCp437AsUtf8(line, t);
  // The comparison needs the trimmed code page 437 text, before the UTF-8 line grows its hint
  // about the budget.
  if (heap && (t == kCatalogTooLarge || t == kTooLittleMemory)) {
    line += " (the budget is --heap " + std::to_string(heap->budget) + " bytes";
    line += heap->budget < kMaxHeapBudget ? "; a larger --heap, up to " + std::to_string(kMaxHeapBudget) + ", may do)"
                                          : ", the largest)";
  }
  std::fprintf(err, "%s: %s\n", who.c_str(), line.c_str());
}

Reporter::Stop ErrReporter::StopAsked() { return PendingEndSignal() != 0 ? Stop::GiveUp : Stop::NotAsked; }

Session::Session(Kivol& kv, const CommandLine& cl, CommandIo& o)
    : k(kv), io(o), who("kivol " + std::string(cl.command ? cl.command->name : "")) {
  reporter.err = io.err;
  reporter.who = who;
  reporter.heap = &k.heap;
  k.ui.reporter = &reporter;
  // A device error is answered Fail, with the critical-error box's texts
  // on standard error.
  k.err.criticalHandler = [this](Kivol& kk, const DeviceError& e) {
    const CriticalErrorTexts t = CriticalErrorLines(kk, e);
    Say("Critical Error: " + Utf8(Trimmed(t.message)) + " - " + Trimmed(t.location) + " - " + Trimmed(t.advice));
    // Stays set until a caller clears it; RunRead clears it before the read and tests it after.
    deviceFailed = true;
    return DevAnswer::Fail;
  };
  SetBuiltInDefaults(k.set);
  k.prn.PrintFileName = "KIVOL.LST";
  k.rd.SearchPattern = "*.*";
  ReadDefaults(k, k.set.ActiveDefFile);
  // Comes after ReadDefaults, so that a catalog named on the command line wins over the one in the
  // defaults file.
  if (!cl.catalog.empty()) k.set.def.DefaultCatalog = UpperCase(cl.catalog);
  k.prn.PrintToFile = false;
  NewCatalog(k);
  k.cat.CatalogFileName = UpperCase(k.cat.CatalogFileName);
  k.rd.LastVolumeRead = "<none>";
}

Session::~Session() {
  // The handler captures this and the reporter is a member, so neither may stay in Kivol once the
  // Session is gone.
  k.err.criticalHandler = {};
  k.ui.reporter = nullptr;
}

void Session::Say(std::string_view text) {
  // The length is passed along because a string_view need not end in a zero byte.
  std::fprintf(io.err, "%s: %.*s\n", who.c_str(), static_cast<int>(text.size()), text.data());
}

std::string Utf8(std::string_view cp437) {
  std::string r;
  AppendCp437AsUtf8(r, cp437);
  return r;
}

LoadResult LoadCatalog(Session& s, const std::string& hostPath, CatalogHold* hold) {
  Kivol& k = s.k;
  std::string host = hostPath;
  if (host.empty() && !UserFileHostPath(k.dos, k.cat.CatalogFileName, false, host)) return LoadResult::Missing;
  std::unique_ptr<CatalogSource> src = hold ? hold->Open() : OpenCatalogFile(host);
  if (!src) return LoadResult::Missing;
  // Both flags are cleared first, so that what is tested after Read comes from this read and not
  // from an earlier one.
  k.cat.CatalogIOError = false;
  k.cat.OutOfMemory = false;
  const CatalogReadReport report = src->Read(k.cat, k.heap, s.reporter);
  if (!k.cat.CatalogIOError && !k.cat.OutOfMemory) return LoadResult::Loaded;
  // A newer file is told apart first, whichever flag the reader set; a shortage of memory comes
  // next, and what remains counts as damage.
  const LoadResult r = report.newer        ? LoadResult::Newer
                       : k.cat.OutOfMemory ? LoadResult::OutOfMemory
                                           : LoadResult::Damaged;
  // The name is carried over NewCatalog, so that LoadCatalogOrSay can still name the file that
  // failed.
  const std::string name = k.cat.CatalogFileName;
  NewCatalog(k);  // a partly read catalog is never kept
  k.cat.CatalogFileName = name;
  return r;
}

bool LoadCatalogOrSay(Session& s) {
  switch (LoadCatalog(s)) {
    case LoadResult::Loaded: return true;
    case LoadResult::Missing: s.Say("cannot open the catalog file " + s.k.cat.CatalogFileName); break;
    case LoadResult::Damaged: s.Say("the catalog file " + s.k.cat.CatalogFileName + " cannot be read"); break;
    case LoadResult::Newer: s.Say(NewerCatalogText(s.k.cat.CatalogFileName)); break;
    case LoadResult::OutOfMemory: break;  // the reader has said so
  }
  return false;
}

void Output::Cp437(std::string_view text) {
  AppendCp437AsUtf8(buf, text);
  if (buf.size() >= (1 << 16)) Flush();
}

void Output::Flush() {
  // After one failed write nothing more is written, but the buffer is still emptied, so it cannot
  // grow without end. The failed flag stays set for the caller to test after a last Flush.
  if (!buf.empty() && !failed && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) failed = true;
  buf.clear();
  if (!failed && std::fflush(f) != 0) failed = true;
}

bool ArgumentText(Session& s, std::string_view option, const std::string& utf8, std::string& cp437) {
  if (Utf8ToCp437(utf8, cp437)) return true;
  s.Say(std::string(option) + " '" + utf8 + "' holds a character that code page 437 does not have");
  return false;
}
