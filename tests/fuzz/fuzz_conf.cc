// kivol.conf: any bytes are read as the configuration file. A bad line
// gives one message that names its line, holds no control byte and stays
// short whatever the line; every setting read is a drive A-Z, the printer,
// a number of jobs 1-64 or a long-names choice, with a value that is not
// empty; a drive's label is at most 11 characters, in capitals, with no
// control byte.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "shell/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const std::string name = "kivol.conf";
  std::vector<ConfigSetting> settings;
  std::string err;
  if (!ParseConfiguration(in, name, settings, err)) {
    if (err.rfind(name + ":", 0) != 0 || err.size() > name.size() + 400) __builtin_trap();
    for (unsigned char c : err)
      if (c < 0x20 || c == 0x7F) __builtin_trap();
  }
  for (const ConfigSetting& c : settings) {
    if (c.value.empty() || c.line < 1) __builtin_trap();
    if (c.kind == ConfigSetting::Drive && (c.drive < 'A' || c.drive > 'Z')) __builtin_trap();
    if (c.kind == ConfigSetting::Jobs && (std::atoi(c.value.c_str()) < 1 || std::atoi(c.value.c_str()) > 64))
      __builtin_trap();
    if (c.kind == ConfigSetting::LongNames && c.value != "comment" && c.value != "off") __builtin_trap();
    if (c.label.size() > 11) __builtin_trap();
    for (unsigned char ch : c.label)
      if (ch < 0x20 || ch == 0x7F || (ch >= 'a' && ch <= 'z')) __builtin_trap();
  }
  return 0;
}
