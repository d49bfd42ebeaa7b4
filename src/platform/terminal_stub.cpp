// Placeholder until the terminal backend lands.
#include "platform/terminal.h"
std::unique_ptr<ConsoleBackend> OpenTerminal() { return nullptr; }
