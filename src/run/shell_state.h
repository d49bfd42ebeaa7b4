#pragma once
#include <string>
#include <vector>

struct ShellState {
  bool quit = false;
  unsigned char lastKey = 0;
  std::vector<std::string> args;  // command-line parameters that are not options
};
