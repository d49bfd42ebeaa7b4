// The commands room: the command line (cmdline.h) and the commands that
// work on a catalog from the shell, without the screen. Each is one entry of
// a table: its word, usage, help, options and the function that runs it.
// They run on the screens' own code paths with the commands' reporter
// (session.h); results go to standard output, messages to standard error.
// It may use every room below the shell.
#pragma once
#include <cstdio>
#include <span>
#include <string_view>

#include "commands/cmdline.h"

struct Kivol;

// Where a command writes: its results and its messages.
struct CommandIo {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Exit codes, as grep has them.
constexpr int kExitFound = 0, kExitNothing = 1, kExitTrouble = 2;

struct Command {
  std::string_view name;
  std::string_view usage;    // "find [--name MASK]..."
  std::string_view summary;  // one line for kivol --help
  std::string_view help;     // the description for kivol help COMMAND
  std::span<const OptionSpec> options;
  int minParams, maxParams;
  int (*run)(Kivol& k, const CommandLine& cl, CommandIo& io);
};

// A command that takes no operands of its own takes one: the catalog.
inline bool TakesCatalogOperand(const Command& c) { return c.maxParams == 0; }

std::span<const Command> Commands();
// The command of that word, or none.
const Command* FindCommand(std::string_view word);

// Runs the command of cl on k (the program's options already applied),
// before any terminal is opened. Returns the exit code.
int RunCommand(Kivol& k, const CommandLine& cl, CommandIo& io);
