// The command line: the program's options, an optional command word with
// options of its own, and parameters. Long options take their value as
// --opt=VALUE or --opt VALUE; "--" ends the options; -h and --help work
// everywhere; an unknown option or a surplus parameter is an error.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Kivol;
struct CommandLine;
struct Command;

// One option. set applies it to the run (or records it in the command
// line); false with a message in err for a value it cannot take. An option
// without set is recorded in CommandLine::given for its command to read.
struct OptionSpec {
  std::string_view name;   // "--heap"
  char shortName;          // 'h' for -h, or 0
  std::string_view value;  // the value's name in the help ("BYTES"); empty: a switch
  std::string_view help;   // its text in the help; "\n" starts a further line
  bool (*set)(Kivol& k, CommandLine& cl, const std::string& value, std::string& err);
  // The value may be left out ("--hash" or "--hash=sha256"): given only
  // after "=", "" when left out.
  bool valueOptional = false;
};

// The options of the program itself, for the screen and every command.
// Adding one is one entry in this table (src/shell/cmdline.cpp).
std::span<const OptionSpec> ProgramOptions();

struct CommandLine {
  const Command* command = nullptr;       // none: the screen
  std::vector<std::string> params;        // parameters that are not options
  std::vector<std::string> driveOptions;  // --drive X=SOURCE, in order
  std::string catalog;                    // --catalog FILE ("" = not given)
  // The command's own options as given, in order (name, value; "" for a switch).
  std::vector<std::pair<std::string_view, std::string>> given;
  bool help = false, version = false;

  bool Given(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  // The last value given, or fallback.
  std::string Last(std::string_view name, std::string fallback = {}) const;
};

// Parses argv, applying the program's options to k. false with a one-line
// message in err (without the program's name) on a bad command line.
bool ParseCommandLine(int argc, char** argv, Kivol& k, CommandLine& cl, std::string& err);

// The text of kivol --help, and of kivol help COMMAND.
std::string ProgramHelp();
std::string CommandHelp(const Command& c);
// The lines of an option table as the help shows them.
std::string OptionLines(std::span<const OptionSpec> options);
