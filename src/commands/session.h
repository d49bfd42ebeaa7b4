// How a command runs on the screens' code paths without a screen: messages,
// progress and questions of the reading work go to the commands' reporter
// (standard error; nothing is ever asked), device errors are answered Fail
// with the critical-error texts on standard error, the defaults and the
// catalog name are as start-up would have them, and output is UTF-8.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "report/reporter.h"

struct Heap;
struct Kivol;

// The status-row messages as lines on standard error; a message repeated
// at once (as each level of the catalog reader repeats its own) once. A
// shortage of memory says what the budget was and that --heap sets it.
struct ErrReporter : Reporter {
  std::FILE* err = stderr;
  std::string who, last;
  const Heap* heap = nullptr;
  void Message(std::string_view text) override;
  // A signal that ends the run (SIGINT, SIGTERM, SIGHUP) gives the read up.
  Stop StopAsked() override;
};

struct Session {
  Kivol& k;
  CommandIo& io;
  std::string who;  // "kivol find", the start of every message
  ErrReporter reporter;
  bool deviceFailed = false;  // a device error was answered Fail

  // Sets the run up as start-up does: built-in defaults, the defaults file,
  // the catalog named on the command line, an empty catalog, and the name
  // the Read box would take.
  Session(Kivol& k, const CommandLine& cl, CommandIo& io);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // "kivol find: text" on standard error; text in UTF-8 (see Utf8).
  void Say(std::string_view text);
};

struct CatalogHold;
enum class LoadResult { Loaded, Missing, Damaged, OutOfMemory, Newer };
// Reads the catalog file CatalogFileName (or the host file hostPath, when
// given; through hold when this run holds it) into the empty catalog as the
// Read box does; a failed read leaves the catalog empty.
LoadResult LoadCatalog(Session& s, const std::string& hostPath = {}, CatalogHold* hold = nullptr);
// LoadCatalog, saying what went wrong; false when no catalog was read.
bool LoadCatalogOrSay(Session& s);
// What the commands say of a catalog file of a newer version.
std::string NewerCatalogText(const std::string& name);

// Standard output, buffered.
struct Output {
  std::FILE* f;
  std::string buf;
  bool failed = false;
  explicit Output(std::FILE* to) : f(to) { buf.reserve(1 << 17); }
  ~Output() { Flush(); }
  void Put(std::string_view text) {
    buf.append(text);
    if (buf.size() >= (1 << 16)) Flush();
  }
  void Put(char c) { buf.push_back(c); }
  // Code page 437 text as UTF-8.
  void Cp437(std::string_view text);
  void Flush();
};

// Code page 437 text (names, comments) as UTF-8.
std::string Utf8(std::string_view cp437);

// A text typed on the command line as the catalog's code page 437 bytes;
// false (and a message) when it holds a character the code page lacks.
bool ArgumentText(Session& s, std::string_view option, const std::string& utf8, std::string& cp437);
