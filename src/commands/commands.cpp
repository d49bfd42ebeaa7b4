/*
 * Holds the table of commands with their option tables, finds a command by its word and runs it.
 * The command line parser uses the table to recognise the command word, to look up options and to
 * count operands, and the help texts are printed from the same rows, so a row is both the rule and
 * its description. RunCommand then calls the row's function with the parsed line and turns an
 * exception that leaves it into a message and the exit status for trouble.
 */
#include "commands/commands.h"

#include <string>

#include "commands/run.h"
#include "commands/session.h"
#include "errors/handlers.h"
#include "dos/runerror.h"
#include "run/kivol.h"
#include "term/console.h"

namespace {

// Needs neither catalog nor medium, only the tables. The text asked for goes to io.out, while a
// wrong name is reported on io.err, so that redirected output holds help text or nothing.
int RunHelp(Kivol&, const CommandLine& cl, CommandIo& io) {
  if (cl.params.empty()) {
    std::fputs(ProgramHelp().c_str(), io.out);
    return kExitFound;
  }
  // In "kivol help find" the word "help" is the command, as the first parameter, and "find"
  // arrives here as params[0]. The parser allows one operand at most, so there is no second one to
  // look at.
  const Command* c = FindCommand(cl.params[0]);
  if (!c) {
    std::fprintf(io.err, "kivol help: no command '%s' (kivol --help lists them)\n", cl.params[0].c_str());
    return kExitTrouble;
  }
  std::fputs(CommandHelp(*c).c_str(), io.out);
  return kExitFound;
}

// These rows have no set function: the parser stores name and text in CommandLine::given without
// testing the value, so RunFind has to check numbers, dates and choices itself. Repeated options
// are all kept in order: "--name A* --name B*" leaves two pairs, which Values returns together.
// The value names, such as "file|dir|volume|all", are only shown in the help and restrict nothing.
constexpr OptionSpec kFindOptions[] = {
    {"--name", 0, "MASK", "a file-name mask as Find takes it (\"*\", \"?\", a name's\nbeginning); repeat it for any of several", nullptr},
    {"--comment", 0, "TEXT", "a text the comment holds, as Find's comment search", nullptr},
    {"--free-space", 0, "N", "more than N bytes free (volumes), as Find's free-space\nsearch", nullptr},
    {"--volume", 0, "MASK", "only on the volumes whose names the mask matches", nullptr},
    {"--type", 0, "file|dir|volume|all", "file (archive members too), dir, volume or all (default)", nullptr},
    {"--format", 0, "tsv|csv|json|listing", "tsv (default), csv, json, or listing (the print layout)", nullptr},
    {"--utf8", 0, "", "with --format listing: UTF-8 and LF line ends", nullptr},
    {"--real", 0, "GLOB", "the real name, shell-style (\"*\", \"?\", \"[...]\"), case-blind\nand accent-blind", nullptr},
    {"--path", 0, "GLOB", "the real path of the entry's directory (\"/\" at the\nvolume's top, \"/DCIM/100CANON\" below), as --real", nullptr},
    {"--min-size", 0, "SIZE", "at least SIZE bytes (K, M, G, T: binary multiples)", nullptr},
    {"--max-size", 0, "SIZE", "at most SIZE bytes", nullptr},
    {"--newer", 0, "DATE", "changed after DATE (YYYY-MM-DD, or with HH:MM), local\ntime", nullptr},
    {"--older", 0, "DATE", "changed before DATE", nullptr},
    {"--ext", 0, "EXT", "the real name's extension, case-blind (jpg or .jpg)", nullptr},
    {"--sort", 0, "name|size|date|path|volume", "the order (default: catalog order)", nullptr},
    {"--reverse", 0, "", "the order turned round", nullptr},
    {"--limit", 0, "N", "at most N entries (after the sort)", nullptr},
};

// --volume may be repeated, so it has to be read with Values; Last would give only the final mask.
constexpr OptionSpec kListOptions[] = {
    {"--volume", 0, "MASK", "only the files of the volumes the mask matches (repeat\nit for several)", nullptr},
    {"--utf8", 0, "", "UTF-8 and LF line ends (still paged with form feeds)", nullptr},
};

// The default named in the help is only text. When --format is left out, given has no entry for it
// and the command must supply the default itself, as a fallback to Last for instance. "--format"
// as the final argument never gets that far: the parser refuses it for want of a value.
constexpr OptionSpec kExportOptions[] = {
    {"--format", 0, "csv|json|jsonl", "csv (default), json or jsonl", nullptr},
};

// The parser passes on any text after --by, so "--by size" is turned down, if at all, by the
// command and not by this table.
constexpr OptionSpec kDuplicatesOptions[] = {
    {"--by", 0, "name|name+size", "name (default) or name+size", nullptr},
};

// "  --format tsv|csv|json" is 23 characters long, one too many for the left column, so the help
// text of this option starts on a line of its own.
constexpr OptionSpec kVolumesOptions[] = {
    {"--format", 0, "tsv|csv|json", "tsv (default), csv or json", nullptr},
};

// --hash is the one option here with valueOptional set, so its value must follow "=". In "read A:
// --hash sha256" the word "sha256" becomes a second operand and is refused as unexpected, since
// read takes one. Nothing in the table keeps --update and --new apart; the parser accepts both
// together.
constexpr OptionSpec kReadOptions[] = {
    {"--as", 0, "NAME", "the volume's name in the catalog, in place of its label", nullptr},
    {"--update", 0, "", "a volume of that name in the catalog is read again,\nits comments kept (the U answer)", nullptr},
    {"--new", 0, "", "a volume of that name in the catalog stays, and this\none is added under the next free DISKn name", nullptr},
    {"--hash", 0, "ALG", "keep each file's hash: xxh128 (the default, as xxhsum -H2)\nor sha256 (as sha256sum); a database catalog only", nullptr,
     true},
};

// RunAudit reads --content with Given and --format with Last, falling back to "tsv", and refuses
// any format but tsv and json before it touches the medium. A new format needs a change there as
// well as in this help text.
constexpr OptionSpec kAuditOptions[] = {
    {"--content", 0, "", "read every byte of every file: which can no longer be\nread, and their hashes compared where the catalog has them", nullptr},
    {"--format", 0, "FORMAT", "tsv (default) or json", nullptr},
    {"--as", 0, "NAME", "the catalog's volume to compare with, in place of the one\nof this medium", nullptr},
};

// The usage line shows --unique-to and --safe-to-wipe as alternatives, but the parser records both
// when both are given. --min arrives as text, like every value in given, and still has to be
// turned into a number.
constexpr OptionSpec kCopiesOptions[] = {
    {"--min", 0, "N", "files with fewer than N copies (default 2)", nullptr},
    {"--volume", 0, "MASK", "only the files of the volumes the mask matches", nullptr},
    {"--by", 0, "KEY", "name+size (default): the real name and size; hash: the\ncontent's hash, where every copy has one", nullptr},
    {"--unique-to", 0, "VOLUME", "what that volume holds that no other does", nullptr},
    {"--safe-to-wipe", 0, "VOLUME", "exit status 0 when every file of the volume has a copy on\nanother volume; else 1 and the files that have none", nullptr},
};

// --as, --update and --new have the same names as in kReadOptions and must stay alike in taking a
// value or not: CommandWordAt looks through the commands' tables in order and goes by the first
// match, whichever command is meant.
constexpr OptionSpec kImportOptions[] = {
    {"--as", 0, "NAME", "the volume's name in the catalog (a hash list: the volume\nwhose files get the digests)", nullptr},
    {"--update", 0, "", "a volume of that name in the catalog is made again of the\nlisting, its comments kept", nullptr},
    {"--new", 0, "", "a volume of that name in the catalog stays, and this\none is added under the next free DISKn name", nullptr},
    {"--algorithm", 0, "NAME", "the digest a hash list's lines hold when they do not say\n(b3sum: blake3; else known by its length, sha256 for 64)", nullptr},
};

// Each row gives the name, usage, summary, help text, options, fewest and most operands, and the
// function to run. Usage is printed right after "kivol " and so begins with the name; the help
// text must end in a newline. A catalog operand is not counted: the parser takes it out first
// where TakesCatalogOperand holds, which is how a command with 0, 0 can still be given one. Empty
// braces for the options leave out that part of the help. Row order is the order of the list in
// kivol --help.
constexpr Command kCommands[] = {
    {"find", "find [--name MASK]... [--comment TEXT] [--free-space N] [--volume MASK]\n"
     "            [--type file|dir|volume|all] [--format tsv|csv|json|listing] [--utf8]\n"
     "            [--real GLOB] [--path GLOB] [--min-size SIZE] [--max-size SIZE]\n"
     "            [--newer DATE] [--older DATE] [--ext EXT] [--sort name|size|date|path|volume]\n"
     "            [--reverse] [--limit N]",
     "entries by masks, real names, paths, sizes, dates or comments",
     "Lists every entry of the catalog that matches, in catalog order, one a\n"
     "line: VOLUME:\\PATH\\NAME, size, date (YYYY-MM-DD) and comment, separated\n"
     "by tabs (a volume gives its name and free space, a directory the size\n"
     "-1). Masks and texts compare as the View screen's Find compares them:\n"
     "upper-cased, \"*\" any run of characters, \"?\" any one, and a mask that\n"
     "a name begins with matches it. The options given must all hold.\n"
     "--real, --path and --ext match real names case-blind and accent-blind\n"
     "(\"ubersicht\" finds \"Übersicht\", \"strasse\" \"Straße\"); a text catalog's\n"
     "real names are its 8.3 names or the long-name comments. A database\n"
     "catalog answers from its index, without being read whole, and names\n"
     "each entry VOLUME:/PATH/NAME by its real path, with its exact size and\n"
     "its comment in full (--comment then takes any text, case-blind).\n"
     "Exit status 0 when something matched, 1 when nothing did.\n",
     kFindOptions, 0, 0, RunFind},
    {"list", "list [--volume MASK]... [--utf8]", "the paged catalog listing, as Print to a file writes it",
     "Writes the listing of every file and directory of the catalog, as Print\n"
     "from the View screen's first level writes it to a list file: the print\n"
     "layout of the defaults, code page 437, CR LF line ends, form feeds\n"
     "between pages, sorted by name when auto-Sort is on.\n",
     kListOptions, 0, 0, RunList},
    {"export", "export [--format csv|json|jsonl]", "the whole catalog as CSV, JSON or JSON lines",
     "Writes one record for every volume, directory, file and archive member:\n"
     "volume, path, name, kind (volume, directory, file, archive member, at\n"
     "any depth of an archive's folders), attr (the attribute byte), size,\n"
     "date (YYYY-MM-DD; a text catalog keeps no time) and comment. A database\n"
     "catalog's records also give realname, realpath (of the directory) and\n"
     "time (HH:MM:SS, local, where known), the exact size and the comment in\n"
     "full. CSV as RFC 4180 has it (a header row, CR LF line ends); JSON as\n"
     "one array; JSON lines a record a line.\n",
     kExportOptions, 0, 0, RunExport},
    {"duplicates", "duplicates [--by name|name+size]", "files found on more than one volume",
     "Lists the files (and archive members) whose name, or name and size,\n"
     "appears on more than one volume: each group's entries on lines of their\n"
     "own as find gives them, a blank line between groups, the group of the\n"
     "largest total size first. A database catalog compares real names\n"
     "(case-blind), a text catalog 8.3 names. Exit status 1 when there is none.\n",
     kDuplicatesOptions, 0, 0, RunDuplicates},
    {"read", "read X:|PATH [--as NAME] [--update|--new] [--hash[=ALG]]", "read a drive or a directory into the catalog",
     "Reads drive X: (or the directory PATH, as the Update screen's \"*\" reads a\n"
     "typed path) into the catalog as Update does, with the masks and\n"
     "Archive-read of the defaults, and writes the catalog as W does. A medium\n"
     "the catalog knows by what identifies it is offered under its catalog\n"
     "name; else the volume is named by its label, by --as, or else the next\n"
     "free DISKn, a directory by its label or its own name. A volume of that\n"
     "name in the catalog is an error unless --update or --new is given (or\n"
     "it is known to be another medium: this one is added as the next DISKn).\n"
     "Prints the volume's name, its files, directories and bytes.\n"
     "Device errors are answered Fail; a read that met one exits 2 and leaves\n"
     "the catalog as it was. The catalog is locked (its .NAME.lock file) while\n"
     "it is read and written, so that runs in parallel all land.\n",
     kReadOptions, 1, 1, RunRead},
    {"volumes", "volumes [--format tsv|csv|json]", "the catalog's volumes, one a line",
     "Lists every volume of the catalog in catalog order: its name, files,\n"
     "directories, bytes, free space, when it was read and from what (a\n"
     "database catalog keeps those two; local time), separated by tabs. CSV\n"
     "and JSON add the label the medium gave it and the comment.\n",
     kVolumesOptions, 0, 0, RunVolumes},
    {"convert", "convert FROM TO", "a catalog written anew in the other format",
     "Reads the catalog file FROM (a text or a database catalog, told by its\n"
     "content) and writes it to the new file TO, a database catalog when its\n"
     "name ends in .KDB, else a text catalog. Into a database the real names\n"
     "are the 8.3 names, or the long-name comments where --long-names made\n"
     "them; into a text catalog goes what the text format holds, and standard\n"
     "error says what was left out, with counts. TO must not exist yet.\n",
     {}, 2, 2, RunConvert},
    {"audit", "audit X:|PATH [--content] [--format tsv|json] [--as NAME]",
     "compare a medium with its volume in the catalog",
     "Reads drive X: (or the directory PATH) as read does, finds its volume in\n"
     "the catalog (by what identifies the medium, else by its name, or --as),\n"
     "and prints one line a difference, tab-separated: missing PATH, new PATH,\n"
     "changed PATH WHAT (size, time or hash, the catalog's value first), moved\n"
     "PATH NEWPATH (the same size, time and hash under another path),\n"
     "unreadable PATH ERROR (a device error while reading it); then a summary\n"
     "line. --content reads every byte of every file. A progress line goes to\n"
     "standard error when it is a terminal; ESC or Ctrl-C ends the audit with\n"
     "the report so far. Nothing is written. Exit status 0 when the medium\n"
     "matches, 1 when it differs, 2 on an error.\n",
     kAuditOptions, 1, 1, RunAudit},
    {"copies", "copies [--min N] [--volume MASK] [--by name+size|hash] [--unique-to VOLUME|--safe-to-wipe VOLUME]",
     "files with too few copies across the catalog's volumes",
     "Lists the files (and archive members) that exist on fewer than N volumes\n"
     "(--min, default 2), known by their real name and size, or by their hash\n"
     "(--by hash; a file without one is known by name and size), one a line as\n"
     "find gives them, after the count of copies. --unique-to VOLUME lists what\n"
     "that volume holds that no other volume does; --safe-to-wipe VOLUME\n"
     "exits 0 when every file of the volume has a copy on another volume, else\n"
     "lists those that have none and exits 1.\n",
     kCopiesOptions, 0, 0, RunCopies},
    {"import", "import rclone|ncdu|gdu|hashes FILE|- --as NAME [--update|--new]",
     "add another tool's listing to the catalog as a volume",
     "Adds a volume made of another tool's listing (FILE, or - for standard\n"
     "input), as read adds one of a directory: rclone's (rclone lsjson -R\n"
     "--hash REMOTE:), ncdu's or gdu's JSON export (ncdu -e -o FILE DIR, gdu -o\n"
     "FILE DIR). Names get 8.3 short names, dates are the listing's times in\n"
     "local time, the masks of the defaults apply; a database catalog keeps the\n"
     "real names, exact sizes, times and hashes, a text catalog the real names\n"
     "as comments with --long-names. The clash rule, --update and --new are\n"
     "read's. hashes: the lines of sha256sum, b3sum, xxhsum or hashdeep's CSV,\n"
     "run in the volume's top folder, give their digests to the files of the\n"
     "volume --as names by their paths (database catalogs). A malformed\n"
     "listing is refused with its line and why; nothing is added.\n",
     kImportOptions, 2, 2, RunImport},
    {"help", "help [COMMAND]", "describe a command, or list them all",
     "Describes COMMAND: what it does, its arguments and options. Without\n"
     "COMMAND, the text of kivol --help.\n",
     {}, 0, 1, RunHelp},
};

}  // namespace

// The span views the static table, so it and the Command pointers taken from it stay valid for the
// whole run.
std::span<const Command> Commands() { return kCommands; }

// The word must match exactly, case included: "find" is a command, while "FIND" and "./find" are
// not and remain parameters. That is what lets a catalog named like a command be given as ./NAME.
const Command* FindCommand(std::string_view word) {
  for (const Command& c : kCommands)
    if (c.name == word) return &c;
  // Null is an ordinary answer, not an error: the parser takes it to mean that the first parameter
  // is no command word, and RunHelp makes its message from it.
  return nullptr;
}

// The result is the command's own exit status when it returns, and kExitTrouble when it throws.
// Both handlers print one line to io.err and then fall through to the return at the end, so no
// exception thrown by a command reaches the caller.
int RunCommand(Kivol& k, const CommandLine& cl, CommandIo& io) {
  // The parser leaves command null when the screen is wanted. The messages below use its name, so
  // this test has to come first.
  if (!cl.command) return kExitTrouble;
  try {
    return cl.command->run(k, cl, io);
  } catch (const KeyScriptExhausted&) {  // a screen's key wait: a command must end, never hang
    // This handler must stand before the general one, which would otherwise catch the same
    // exception and report it as a numbered run-time error. The name is copied into a string
    // because %s needs a terminated text, which a string_view does not promise.
    std::fprintf(io.err, "kivol %s: stopped where the screen would wait for a key\n",
                 std::string(cl.command->name).c_str());
  } catch (...) {
    // current_exception gives the exception being handled only inside the handler, so the number
    // has to be worked out here and not after the try block. The message text is then looked up by
    // that number.
    const int n = RunErrorNumber(std::current_exception());
    std::fprintf(io.err, "kivol %s: run-time error %d, %s\n", std::string(cl.command->name).c_str(), n,
                 RunErrorMessage(n).c_str());
  }
  // Reached only after one of the handlers; a command that ended normally has already returned its
  // own status.
  return kExitTrouble;
}
