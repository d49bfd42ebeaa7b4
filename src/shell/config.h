// Drive letters and the printer destination from kivol.conf and the command line.
#pragma once
#include <istream>
#include <string>
#include <string_view>
#include <vector>
struct Kivol;

// One setting of kivol.conf as written, its sources not yet looked up.
struct ConfigSetting {
  enum Kind { Drive, Printer, Jobs, LongNames, Screen } kind = Drive;
  int line = 0;       // its line number in the file
  char drive = 0;     // the letter of a drive line
  std::string label;  // a drive line's label=, upper-cased; empty if none
  std::string value;  // the source, the printer destination, the jobs, "comment" or "off"
};
// The settings of a configuration file's text; name is the file's, for the
// message. false with a message in err at the first bad line.
bool ParseConfiguration(std::istream& in, const std::string& name, std::vector<ConfigSetting>& out,
                        std::string& err);
// Texts from a file or the command line as the messages show them: control
// bytes written as \x1b and the like; a line cut after 80 characters
// ("..." marks the cut), so that no line can flood or drive the terminal.
std::string EscapeControls(std::string_view s);
std::string ShownLine(std::string_view s);

// Reads $XDG_CONFIG_HOME/kivol/kivol.conf (a missing file is fine), then
// applies the --drive options; false with a message in err on a bad line.
// What was taken but could not be done (a label= the labels file cannot
// keep) is said in notes, one message each, when given.
bool ApplyConfiguration(Kivol& k, const std::vector<std::string>& driveOptions, std::string& err,
                        std::vector<std::string>* notes = nullptr);
