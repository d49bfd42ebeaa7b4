#include "commands/commands.h"

#include <string>

#include "shell/kivol.h"

namespace {

int RunHelp(Kivol&, const CommandLine& cl, CommandIo& io) {
  if (cl.params.empty()) {
    std::fputs(ProgramHelp().c_str(), io.out);
    return kExitFound;
  }
  const Command* c = FindCommand(cl.params[0]);
  if (!c) {
    std::fprintf(io.err, "kivol help: no command '%s' (kivol --help lists them)\n", cl.params[0].c_str());
    return kExitTrouble;
  }
  std::fputs(CommandHelp(*c).c_str(), io.out);
  return kExitFound;
}

constexpr Command kCommands[] = {
    {"help", "help [COMMAND]", "describe a command, or list them all",
     "Describes COMMAND: what it does, its arguments and options. Without\n"
     "COMMAND, the text of kivol --help.\n",
     {}, 0, 1, RunHelp},
};

}  // namespace

std::span<const Command> Commands() { return kCommands; }

const Command* FindCommand(std::string_view word) {
  for (const Command& c : kCommands)
    if (c.name == word) return &c;
  return nullptr;
}

int RunCommand(Kivol& k, const CommandLine& cl, CommandIo& io) {
  if (!cl.command) return kExitTrouble;
  return cl.command->run(k, cl, io);
}
