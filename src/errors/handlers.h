// The errors room: the critical-error dialogue that answers every device
// error on the screen, the report shown when a run-time error ends the run,
// the recovery file of unsaved changes, and the signals that end the run.
// It uses the screen primitives, the catalog store and the DOS room.
#pragma once
#include <string>

#include "dos/deverr.h"

struct Kivol;

// Start-up: the DOS version, the cursor hidden, CriticalErrorHandler in
// place of the previous hook (remembered), the key waits watching for the
// signals that end the run.
void InitErrorHandling(Kivol& k);

// The "Critical Error" box over the screen; waits for I, R, A or F and
// gives the screen back as it was.
DevAnswer CriticalErrorHandler(Kivol& k, const DeviceError& e);
// The three texts of that box: the message, where the error is, and the
// suggested action, each as the box shows it (blanks included).
struct CriticalErrorTexts {
  std::string message, location, advice;
};
CriticalErrorTexts CriticalErrorLines(const Kivol& k, const DeviceError& e);

// The 40-character text of an extended error code 0-89 (89 for any other).
std::string DosErrorText(int extCode);
std::string ErrorClassText(int errClass);   // "" for an unknown class
std::string ActionText(int action);         // "" for an unknown action
// The description of a run-time error number ("Unknown Error # n" if none).
std::string RunErrorMessage(int number);
// Writes RunErrorMessage(number) white on black, centred on row.
void RunErrorText(Kivol& k, int number, int row);

// Runs once when the run ends; exitCode is 0 or the run-time error number,
// error whether the run stops on a run-time error. With unsaved changes
// after an error or an end signal, the catalog goes to a recovery file
// first (k.err.RecoveryNote says where). Returns the exit code.
int ErrorExitHandler(Kivol& k, int exitCode, bool error);

// Host path of the recovery file for the catalog in memory: beside the
// catalog file, never the catalog file itself.
std::string RecoveryFileName(Kivol& k);
// Host path of the catalog file in memory (in the start directory for a
// catalog on a drive that is an image).
std::string CatalogHostPath(Kivol& k);

// The real run's signals: SIGTERM, SIGHUP and SIGINT end the run cleanly
// (the next key wait notices them: exit code 128 + signal); SIGFPE shows
// run-time error 200, SIGSEGV, SIGBUS, SIGILL and SIGABRT "Unknown Error # "
// 128 + signal, straight on the terminal, and end the process with that
// code; SIGPIPE is ignored so that a printer pipe that closes is a write
// error. Installs process-wide handlers: only the program calls it.
void InstallSignalHandlers();
// The end signal received and not yet acted on (0 = none).
int PendingEndSignal();
// What the SIGTERM/SIGHUP/SIGINT handler does; tests call it directly.
void NoteEndSignal(int sig);
void ClearPendingEndSignal();
// Key-wait hook: once an end signal has arrived, ends the run.
void CheckEndSignal(Kivol& k);
