// Drive letters, the printer and the readers of listings from kivol.conf
// and the command line.
#include "shell/config.h"

#include "files/places.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "dos/dos.h"
#include "media/hostlabels.h"
#include "run/kivol.h"

namespace {

std::string Trim(std::string s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string ExpandHome(const std::string& s) {
  if (s == "~" || s.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + s.substr(1);
  }
  return s;
}

// One source text: a path, or a glob pattern whose matches, in byte order of
// their names, are diskettes in turn.
bool ExpandSource(const std::string& text, std::vector<std::string>& out, std::string& err) {
  std::string s = ExpandHome(text);
  if (s.find_first_of("*?[") == std::string::npos) {
    out.push_back(s);
    return true;
  }
  glob_t g{};
  int rc = glob(s.c_str(), GLOB_NOSORT, nullptr, &g);
  if (rc != 0) {
    globfree(&g);
    err = "no file matches " + ShownLine(text);
    return false;
  }
  std::vector<std::string> m(g.gl_pathv, g.gl_pathv + g.gl_pathc);
  globfree(&g);
  std::sort(m.begin(), m.end());
  out.insert(out.end(), m.begin(), m.end());
  return true;
}

// "X = SOURCE" or "X=SOURCE": the letter and the source text.
bool SplitDrive(const std::string& s, char& letter, std::string& source) {
  size_t eq = s.find('=');
  if (eq == std::string::npos) return false;
  std::string l = Trim(s.substr(0, eq));
  if (l.size() == 2 && l[1] == ':') l.pop_back();
  source = Trim(s.substr(eq + 1));
  if (l.size() != 1 || source.empty()) return false;
  char c = l[0];
  if (c >= 'a' && c <= 'z') c = char(c - 32);
  if (c < 'A' || c > 'Z') return false;
  letter = c;
  return true;
}

// " label=NAME" at the end of a drive line's source: taken off, and the
// label in upper case in label. false with the reason for a bad label.
bool TakeLabel(std::string& source, std::string& label, std::string& why) {
  const size_t at = source.rfind(" label=");
  if (at == std::string::npos) return true;
  label = Trim(source.substr(at + 7));
  source = Trim(source.substr(0, at));
  if (label.empty() || label.size() > 11) {
    why = "a label has 1 to 11 characters";
    return false;
  }
  for (char& c : label) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      why = "a label has no control characters";
      return false;
    }
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
  return true;
}

std::string ConfigPath() {
  const std::string dir = ConfigDir();
  return dir.empty() ? dir : dir + "/kivol.conf";
}

}  // namespace

std::string EscapeControls(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      r += "\\x";
      r += kHex[c >> 4];
      r += kHex[c & 15];
    } else {
      r += ch;
    }
  }
  return r;
}

std::string ShownLine(std::string_view s) {
  // 80 characters: the bytes that continue a UTF-8 character count with it
  // (up to three after its first byte; any others each as a character).
  size_t chars = 0, cut = 0, more = 0;
  while (cut < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[cut]);
    if (more > 0 && (c & 0xC0) == 0x80) {
      --more;
    } else {
      if (++chars > 80) break;
      more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    }
    ++cut;
  }
  std::string r = EscapeControls(s.substr(0, cut));
  if (cut < s.size()) r += "...";
  return r;
}

bool ParseConfiguration(std::istream& in, const std::string& name, std::vector<ConfigSetting>& out,
                        std::string& err) {
  std::string line;
  int n = 0;
  while (in && std::getline(in, line)) {
    ++n;
    auto bad = [&](const std::string& why) {
      err = EscapeControls(name) + ":" + std::to_string(n) + ": " + why;
      return false;
    };
    // A NUL ends the text wherever a path or number is taken from it: what
    // follows would be dropped unseen, so no line may hold one.
    if (line.find('\0') != std::string::npos) return bad("a NUL byte in the line: " + ShownLine(line));
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t sp = t.find_first_of(" \t=");
    std::string key = t.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : t.substr(sp);
    ConfigSetting c;
    c.line = n;
    if (key == "drive") {
      c.kind = ConfigSetting::Drive;
      if (!SplitDrive(rest, c.drive, c.value)) return bad("expected: drive X = SOURCE: " + ShownLine(t));
      std::string why;
      if (!TakeLabel(c.value, c.label, why) || c.value.empty())
        return bad((why.empty() ? "expected: drive X = SOURCE label=NAME" : why) + ": " + ShownLine(t));
    } else if (key == "printer") {
      c.kind = ConfigSetting::Printer;
      std::string r = Trim(rest);
      if (r.empty() || r[0] != '=' || Trim(r.substr(1)).empty())
        return bad("expected: printer = DEST: " + ShownLine(t));
      c.value = Trim(r.substr(1));
    } else if (key == "jobs") {
      c.kind = ConfigSetting::Jobs;
      std::string r = Trim(rest);
      c.value = r.empty() || r[0] != '=' ? "" : Trim(r.substr(1));
      char* end = nullptr;
      long j = std::strtol(c.value.c_str(), &end, 10);
      if (c.value.empty() || *end || j < 1 || j > 64) return bad("expected: jobs = N (1 to 64): " + ShownLine(t));
    } else if (key == "long-names") {
      c.kind = ConfigSetting::LongNames;
      std::string r = Trim(rest);
      c.value = r.empty() || r[0] != '=' ? "" : Trim(r.substr(1));
      if (c.value != "comment" && c.value != "off")
        return bad("expected: long-names = comment (or off): " + ShownLine(t));
    } else if (key == "screen") {
      c.kind = ConfigSetting::Screen;
      std::string r = Trim(rest);
      c.value = r.empty() || r[0] != '=' ? "" : Trim(r.substr(1));
      if (c.value != "modern" && c.value != "classic")
        return bad("expected: screen = modern (or classic): " + ShownLine(t));
    } else {
      return bad("unknown setting: " + ShownLine(t));
    }
    out.push_back(std::move(c));
  }
  return true;
}

bool ApplyConfiguration(Kivol& k, const std::vector<std::string>& driveOptions, std::string& err,
                        std::vector<std::string>* notes) {
  std::map<char, std::vector<std::string>> conf, cli;
  std::string printer;
  bool havePrinter = false;
  int jobs = 0;
  int longNames = -1;  // not said
  int modern = -1;
  struct Label {
    int line;
    std::string dir, label;
  };
  std::vector<Label> labels;
  const std::string path = ConfigPath();
  if (!path.empty()) {
    std::ifstream in(path);
    std::vector<ConfigSetting> settings;
    if (!ParseConfiguration(in, path, settings, err)) return false;
    for (const ConfigSetting& c : settings) {
      std::string why;
      if (c.kind == ConfigSetting::Printer) {
        printer = c.value;
        havePrinter = true;
      } else if (c.kind == ConfigSetting::Jobs) {
        jobs = std::atoi(c.value.c_str());
      } else if (c.kind == ConfigSetting::LongNames) {
        longNames = c.value == "comment";
      } else if (c.kind == ConfigSetting::Screen) {
        modern = c.value == "modern";
      } else {
        auto bad = [&](const std::string& w) {
          err = EscapeControls(path) + ":" + std::to_string(c.line) + ": " + w;
          return false;
        };
        const size_t before = conf[c.drive].size();
        if (!ExpandSource(c.value, conf[c.drive], why)) return bad(why);
        if (!c.label.empty()) {
          // The label of one host directory; a directory not there now is
          // labelled when it is there on a later start.
          struct stat st;
          const std::string& dir = conf[c.drive].back();
          if (conf[c.drive].size() != before + 1) return bad("label= names the label of one directory");
          if (stat(dir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return bad("label= is for a directory (an image has a label of its own)");
            labels.push_back({c.line, dir, c.label});
          }
        }
      }
    }
  }
  for (const std::string& o : driveOptions) {
    char letter = 0;
    std::string source, why;
    if (!SplitDrive(o, letter, source)) {
      err = "--drive " + ShownLine(o) + ": expected X=SOURCE with a drive letter A-Z";
      return false;
    }
    if (!ExpandSource(source, cli[letter], why)) {
      err = "--drive " + ShownLine(o) + ": " + why;
      return false;
    }
  }
  // The command line replaces what the file says for the same letter.
  for (auto& [letter, srcs] : cli) conf[letter] = srcs;
  for (auto& [letter, srcs] : conf) {
    if (!MapDrive(k.dos, letter, srcs, err)) {
      err = EscapeControls(err);
      return false;
    }
  }
  if (havePrinter && !k.dos.printerFromCommandLine) k.prn.printerDest = printer;
  if (jobs && !k.dos.jobs) k.dos.jobs = jobs;  // --jobs beats the file
  if (longNames >= 0 && !k.rd.longNamesFromCommandLine) k.rd.LongNames = longNames == 1;
  if (modern >= 0 && !k.ui.modernFromCommandLine) k.ui.modernScreen = modern == 1;
  // Remembered as a label the user gave; a labels file that cannot be
  // written leaves the directory unlabelled (it reads as DISKn), and says why.
  for (const Label& l : labels) {
    std::string why;
    if (!RememberHostLabel(l.dir, l.label, &why) && notes)
      notes->push_back(EscapeControls(path) + ":" + std::to_string(l.line) + ": label=" + l.label +
                       " is not remembered for " + EscapeControls(l.dir) + ": " + EscapeControls(why));
  }
  return true;
}
