// The functions behind the command table.
#pragma once
#include "commands/commands.h"

int RunFind(Kivol& k, const CommandLine& cl, CommandIo& io);
int RunList(Kivol& k, const CommandLine& cl, CommandIo& io);
int RunExport(Kivol& k, const CommandLine& cl, CommandIo& io);
int RunDuplicates(Kivol& k, const CommandLine& cl, CommandIo& io);
// Reads the volume before it holds the catalog file. Returns kExitFound once the volume has joined
// and the catalog is written, and kExitTrouble otherwise, also when the user stops the hashing.
int RunRead(Kivol& k, const CommandLine& cl, CommandIo& io);
int RunVolumes(Kivol& k, const CommandLine& cl, CommandIo& io);
int RunConvert(Kivol& k, const CommandLine& cl, CommandIo& io);
int RunAudit(Kivol& k, const CommandLine& cl, CommandIo& io);
int RunCopies(Kivol& k, const CommandLine& cl, CommandIo& io);
int RunImport(Kivol& k, const CommandLine& cl, CommandIo& io);
