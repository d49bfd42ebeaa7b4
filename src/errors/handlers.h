// Error-handling start-up and the exit handler that runs at every end of the run.
#pragma once
struct Kivol;
void InitErrorHandling(Kivol& k);
// Runs once when the run ends; exitCode is 0 or the run-time error number.
// Returns the exit code of the process.
int ErrorExitHandler(Kivol& k, int exitCode, bool error);
