// Os-shell: the command interpreter started beside the running system.
#pragma once
#include <string>

struct Kivol;

void RunShell(Kivol& k);

// The interpreter to start: COMSPEC when it names one, otherwise SHELL;
// empty when neither does.
std::string CommandInterpreterPath();
// Starts path with no arguments beyond its own name, on the inherited
// terminal, and waits for it. Returns 0, or the DOS error of a failed start
// (2 no such program, 3 no such path, 5 not allowed to run, 8 too little
// memory, 11 not a program).
int ExecuteProgram(const std::string& path);
