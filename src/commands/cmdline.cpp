/*
 * Turns argv into a CommandLine and builds the help texts from the option and command tables.
 * Parsing goes over the arguments twice: CommandWordAt first finds the command word, so that its
 * option table is known, then ParseCommandLine takes each argument as an option, a value or a
 * parameter. An option with a set function acts on Kivol or the CommandLine at once; one without
 * is kept in given, which the command later asks through Given, Values and Last. Operand counts
 * are checked last, after a catalog operand has been moved out of the parameters.
 */
#include "commands/cmdline.h"

#include <cerrno>
#include <cstdlib>

#include "commands/commands.h"
#include "run/kivol.h"

namespace {

bool SetCatalog(Kivol&, CommandLine& cl, const std::string& v, std::string& err) {
  if (v.empty()) { err = "--catalog needs a file name"; return false; }
  cl.catalog = v;
  return true;
}

// Any budget the program can keep, 0 included: tiny ones are how a heap
// overflow is tried. The number is read as it always was (blanks before it
// and a sign allowed, nothing after it); only its range is new.
bool SetHeap(Kivol& k, CommandLine&, const std::string& v, std::string& err) {
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  // Empty text leaves *end at the terminator, as a full parse does, so it needs its own test.
  // "12K" stops at the K and is refused; " +5" passes as 5. The budget is written only after these
  // tests, so a refused value leaves it as it was.
  if (v.empty() || *end || errno == ERANGE || n < 0 || n > kMaxHeapBudget) {
    err = "--heap needs a number of bytes from 0 to " + std::to_string(kMaxHeapBudget) + ", not '" + v + "'";
    return false;
  }
  k.heap.budget = static_cast<int64_t>(n);
  return true;
}

bool AddDrive(Kivol&, CommandLine& cl, const std::string& v, std::string&) {
  cl.driveOptions.push_back(v);
  return true;
}

bool SetPrinter(Kivol& k, CommandLine&, const std::string& v, std::string& err) {
  if (v.empty()) { err = "--printer needs a destination"; return false; }
  k.prn.printerDest = v;
  // The flag records where the value came from, which printerDest alone cannot tell; SetLongNames
  // and SetModern set one likewise.
  k.dos.printerFromCommandLine = true;
  return true;
}

bool SetJobs(Kivol& k, CommandLine&, const std::string& v, std::string& err) {
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  // No errno is needed here: strtol answers an overflow with the largest or smallest long, and
  // both lie outside 1 to 64.
  if (v.empty() || *end || n < 1 || n > 64) {
    err = "--jobs needs a number of readers from 1 to 64, not '" + v + "'";
    return false;
  }
  k.dos.jobs = int(n);
  return true;
}

bool SetLongNames(Kivol& k, CommandLine&, const std::string&, std::string&) {
  k.rd.LongNames = k.rd.longNamesFromCommandLine = true;
  return true;
}

bool SetModern(Kivol& k, CommandLine&, const std::string&, std::string&) {
  k.ui.modernScreen = k.ui.modernFromCommandLine = true;
  return true;
}

// The assignment is also the result: true, the value was taken.
bool SetHelp(Kivol&, CommandLine& cl, const std::string&, std::string&) { return cl.help = true; }
bool SetVersion(Kivol&, CommandLine& cl, const std::string&, std::string&) { return cl.version = true; }

// An empty value name makes a switch. Every row has a set function, so none of these options
// reaches CommandLine::given. The range in the --heap text is written by hand while SetHeap tests
// kMaxHeapBudget, so the two must change together.
constexpr OptionSpec kProgramOptions[] = {
    {"--catalog", 0, "FILE", "the catalog file, as CATALOG names it", SetCatalog},
    {"--heap", 0, "BYTES", "the free-memory budget, 0 to 4294967295\n" "(default: half the machine's memory)", SetHeap},
    {"--drive", 0, "X=SOURCE",
     "map drive letter X to a directory, FAT image, CD image\nor UDF image; repeat a letter for diskettes inserted in turn", AddDrive},
    {"--printer", 0, "DEST", "printer: lp (the spooler, default) or a device/file path", SetPrinter},
    {"--jobs", 0, "N", "read directory listings of a volume with N readers at once\n(default: the cores, 2 to 8; 1: one after the other), and\nwhole files (--hash, --content) with N on any disk", SetJobs},
    {"--long-names", 0, "", "record real file names that differ from the 8.3 names\nas the entries' comments when volumes are read", SetLongNames},
    {"--modern", 0, "", "the screen in the terminal's whole size, with real names,\nFind as a list, a / filter, any character the catalog\nholds typed, four-digit years (default: the 80 x 25 screen)", SetModern},
    {"--help", 'h', "", "this text (kivol help COMMAND: one command)", SetHelp},
    {"--version", 0, "", "the version", SetVersion},
};

// A lone "-" is a parameter, which import needs for standard input.
bool IsOptionText(std::string_view a) { return a.size() > 1 && a[0] == '-'; }

// The option a text names ("--name", "--name=v", "-h"), among tables.
const OptionSpec* LookUp(std::string_view a, std::initializer_list<std::span<const OptionSpec>> tables) {
  // Two characters such as "-h" are compared with shortName alone; short options are not bundled,
  // so "-hx" goes on to the long names and finds none.
  if (a.size() == 2 && a[1] != '-') {
    for (auto t : tables)
      for (const OptionSpec& o : t)
        if (o.shortName == a[1]) return &o;
    return nullptr;
  }
  // Cut at the first "=": "--drive=A=/mnt" is looked up as "--drive". Without "=", find gives npos
  // and the whole text is the name.
  std::string_view name = a.substr(0, a.find('='));
  for (auto t : tables)
    for (const OptionSpec& o : t)
      if (o.name == name) return &o;
  return nullptr;
}

// Whether the option in text a takes the next argument as its value.
bool TakesNext(std::string_view a, const OptionSpec* o) {
  // An optional value never comes from the next argument, and after "=" the value is already
  // there.
  return o && !o->value.empty() && !o->valueOptional && a.find('=') == std::string_view::npos &&
         a.rfind("--", 0) == 0;
}

// The command word: the first parameter, when no "--" came before it.
// Options are stepped over with their values, whoever's they are.
int CommandWordAt(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--") return -1;
    if (IsOptionText(a)) {
      // The command is not known yet, so the tables of all commands are tried and the first match
      // decides. Options of the same name in different commands must therefore agree on whether
      // they take a value, or the wrong argument could be taken for the command word.
      const OptionSpec* o = LookUp(a, {ProgramOptions()});
      for (const Command& c : Commands())
        if (!o) o = LookUp(a, {c.options});
      // In "--volume find list" this steps over "find", so that "list" is the command word.
      if (TakesNext(a, o) || (o && a.size() == 2 && !o->value.empty())) ++i;
      continue;
    }
    // Only the first parameter can be the command word. If it names no command it is left as an
    // ordinary parameter, the catalog.
    return FindCommand(a) ? i : -1;
  }
  return -1;
}

// The first line gets no indent, as the caller has already filled the left column.
std::string Indented(std::string_view text, size_t indent) {
  std::string r;
  for (char c : text) {
    r += c;
    if (c == '\n') r += std::string(indent, ' ');
  }
  return r;
}

}  // namespace

std::span<const OptionSpec> ProgramOptions() { return kProgramOptions; }

bool CommandLine::Given(std::string_view name) const {
  for (const auto& g : given)
    if (g.first == name) return true;
  return false;
}

std::vector<std::string> CommandLine::Values(std::string_view name) const {
  std::vector<std::string> v;
  for (const auto& g : given)
    if (g.first == name) v.push_back(g.second);
  return v;
}

// Searched from the back: "--format tsv --format json" gives "json". An option given without its
// optional value returns "", not the fallback.
std::string CommandLine::Last(std::string_view name, std::string fallback) const {
  for (auto it = given.rbegin(); it != given.rend(); ++it)
    if (it->first == name) return it->second;
  return fallback;
}

// Options take effect in the order given, so those before a bad one have already changed k when
// this returns false.
bool ParseCommandLine(int argc, char** argv, Kivol& k, CommandLine& cl, std::string& err) {
  const int word = CommandWordAt(argc, argv);
  if (word > 0) cl.command = FindCommand(argv[word]);
  const std::span<const OptionSpec> own =
      cl.command ? cl.command->options : std::span<const OptionSpec>{};
  const std::string where = cl.command ? "kivol help " + std::string(cl.command->name) : "kivol --help";
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    if (i == word) continue;
    std::string a = argv[i];
    if (!optionsEnded && a == "--") { optionsEnded = true; continue; }
    if (optionsEnded || !IsOptionText(a)) {
      cl.params.push_back(a);
      continue;
    }
    // The program's table comes first and would win over a command's option of the same name.
    const OptionSpec* o = LookUp(a, {ProgramOptions(), own});
    if (!o) {
      err = "unknown option " + a.substr(0, a.find('=')) + " (" + where + " lists the options)";
      return false;
    }
    std::string value;
    const size_t eq = a.find('=');
    if (o->value.empty()) {
      if (eq != std::string::npos) { err = "option " + std::string(o->name) + " takes no value"; return false; }
    } else if (eq != std::string::npos && a.rfind("--", 0) == 0) {
      // Split at the first "=" only: "--drive=A=/mnt" gives the value "A=/mnt".
      value = a.substr(eq + 1);
    } else if (o->valueOptional) {
      value.clear();
    } else {
      if (i + 1 >= argc) { err = "option " + std::string(o->name) + " needs a value"; return false; }
      // The next argument is taken whatever it looks like, even "--" or one that begins with "-".
      value = argv[++i];
    }
    if (o->set) {
      if (!o->set(k, cl, value, err)) return false;
    } else {
      // given keeps only a view of the name, which lasts because the tables hold string literals.
      cl.given.emplace_back(o->name, value);
    }
  }
  // Asking for help or the version skips the operand checks, so "kivol read --help" is not refused
  // for its missing operand.
  if (cl.help || cl.version) return true;
  if (cl.command) {
    const auto unexpected = [&](const std::string& a) {
      err = "unexpected argument '" + a + "' (" + where + " tells what it takes)";
      return false;
    };
    // A command of no operands of its own takes the catalog as its last, as
    // grep takes its file.
    if (TakesCatalogOperand(*cl.command) && !cl.params.empty()) {
      if (cl.params.size() > 1) return unexpected(cl.params[1]);
      if (!cl.catalog.empty()) {
        err = "the catalog is named twice ('" + cl.params[0] + "' and --catalog)";
        return false;
      }
      // Moved out of params, so that the count below sees only the command's own operands.
      cl.catalog = cl.params[0];
      cl.params.clear();
    }
    const int n = static_cast<int>(cl.params.size());
    // With n above maxParams, the index maxParams is the first surplus parameter.
    if (n > cl.command->maxParams) return unexpected(cl.params[static_cast<size_t>(cl.command->maxParams)]);
    if (n < cl.command->minParams) {
      err = "missing argument: kivol " + std::string(cl.command->usage);
      return false;
    }
  } else if (!cl.catalog.empty() && !cl.params.empty()) {
    err = "the catalog is named twice (CATALOG and --catalog)";
    return false;
  }
  return true;
}

std::string OptionLines(std::span<const OptionSpec> options) {
  std::string r;
  for (const OptionSpec& o : options) {
    std::string left = "  ";
    left += o.shortName ? std::string("-") + o.shortName + ", " : std::string();
    left += o.name;
    if (!o.value.empty()) left += (o.valueOptional ? "[=" : " ") + std::string(o.value) + (o.valueOptional ? "]" : "");
    constexpr size_t kColumn = 23;
    // At least one blank must part the columns, so 22 characters still fit. "  --catalog FILE"
    // (16) is padded to 23; a left side of 23 or more puts its help on the next line, at the same
    // column.
    if (left.size() + 1 > kColumn) left += "\n" + std::string(kColumn, ' ');
    else left.resize(kColumn, ' ');
    r += left + Indented(o.help, kColumn) + "\n";
  }
  return r;
}

std::string ProgramHelp() {
  std::string r =
      "Usage: kivol [options] [CATALOG]\n"
      "       kivol COMMAND [options] [arguments]\n"
      "With no command KIVOL starts its screen; CATALOG names the default catalog\n"
      "file (upper-cased). A catalog named like a command is given as ./NAME or\n"
      "after --.\n";
  if (!Commands().empty()) {
    r += "\nCommands (kivol help COMMAND describes one):\n";
    std::string takers;
    for (const Command& c : Commands()) {
      std::string left = "  " + std::string(c.name);
      left.resize(14, ' ');
      r += left + std::string(c.summary) + "\n";
      if (TakesCatalogOperand(c)) takers += (takers.empty() ? "" : ", ") + std::string(c.name);
    }
    if (!takers.empty()) r += "The catalog file is the last argument of " + takers + ".\n";
  }
  r += "\nOptions, before or after the command word:\n";
  r += OptionLines(ProgramOptions());
  // What the machine's default budget comes to here.
  const std::string_view memory = "half the machine's memory";
  // Relies on the exact words in the --heap help text: if they are reworded or split by a line
  // break, nothing is found and the figure is left out.
  if (const size_t at = r.find(memory); at != std::string::npos)
    r.insert(at + memory.size(), ", here " + std::to_string(DefaultHeapBudget(MachineMemory())));
  r += "\nFiles:\n"
       "  CATALOG.CAT          the catalog, in the current directory unless a path is\n"
       "                       given; a newer CATALOG.CAT.RECOVER beside it (unsaved\n"
       "                       changes of a run that was ended) is offered on reading\n"
       "  KIVOL.DEF            the defaults: in the current directory, else in\n"
       "                       $XDG_CONFIG_HOME/kivol/ (~/.config/kivol/); written back\n"
       "                       where found, a new one in the current directory\n"
       "  NAME.LST             a listing written by Print, in the current directory\n"
       "  $XDG_CONFIG_HOME/kivol/kivol.conf\n"
       "                       drives, the printer and the readers\n"
       "                       (~/.config/kivol/kivol.conf)\n"
       "  $XDG_DATA_HOME/kivol/labels\n"
       "                       labels given to host directories\n"
       "                       (~/.local/share/kivol/labels)\n"
       "  $XDG_DATA_HOME/kivol/volumes\n"
       "                       the media of the volumes of text catalogs\n"
       "                       (~/.local/share/kivol/volumes)\n";
  return r;
}

// The command's help text must end in a newline, as further text is appended straight after it.
std::string CommandHelp(const Command& c) {
  std::string r = "Usage: kivol " + std::string(c.usage) + (TakesCatalogOperand(c) ? " [CATALOG]" : "") + "\n" +
                  std::string(c.help);
  if (TakesCatalogOperand(c))
    r += "CATALOG (or --catalog FILE) is the catalog file; without it, the default\n"
         "catalog of KIVOL.DEF, as the screen's start-up takes it.\n";
  if (!c.options.empty()) r += "\nOptions:\n" + OptionLines(c.options);
  r += "\nThe program's options (kivol --help) apply as well.\n";
  return r;
}
