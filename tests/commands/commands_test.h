// Running the shell's commands in the test process, on a catalog written
// for the test, and comparing with what the screens do.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catalog/catfile_util.h"
#include "support/reporter.h"
#include "commands/commands.h"
#include "commands/cmdline.h"
#include "run/kivol.h"

struct CommandResult {
  int code = -1;
  std::string out, err;
};

inline std::string Drain(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// kivol ARGS... on k (a fresh run unless the test set it up).
inline CommandResult RunKivol(Kivol& k, std::vector<std::string> args) {
  args.insert(args.begin(), "kivol");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  CommandLine cl;
  CommandResult r;
  std::string err;
  if (!ParseCommandLine(static_cast<int>(argv.size()), argv.data(), k, cl, err)) {
    r.code = 2;
    r.err = err;
    return r;
  }
  CommandIo io{std::tmpfile(), std::tmpfile()};
  r.code = RunCommand(k, cl, io);
  r.out = Drain(io.out);
  r.err = Drain(io.err);
  return r;
}
inline CommandResult RunKivol(std::vector<std::string> args) {
  Kivol k;
  return RunKivol(k, std::move(args));
}

inline std::vector<std::string> Paths(const std::string& out) {
  std::vector<std::string> v;
  size_t from = 0;
  while (from < out.size()) {
    size_t nl = out.find('\n', from);
    std::string line = out.substr(from, nl - from);
    v.push_back(line.substr(0, line.find('\t')));
    from = nl == std::string::npos ? out.size() : nl + 1;
  }
  return v;
}

// A catalog of every kind of entry: a volume named after a path with a
// drive (two colons), sizes beyond 4 GiB, comments with code page 437
// letters and box drawing, commas and quotes, an archive with a member, an
// entry erased in a View that was written before it was left, a volume
// without directories.
inline void BuildSample(Kivol& k) {
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr tools = Append(k, k.cat.Root, "C:\\TOOLS:", 0x18, 0, 0, "second volume");
  CatEntryPtr tr = Append(k, tools, "", 0, 0, 0, "C:\\TOOLS:");
  Append(k, tr, "README.TXT", 0x20, 1234, 0);
  Append(k, tr, "TOOL.EXE", 0x20, 17, 10273);  // 2000-01-01
  CatEntryPtr disk = Append(k, k.cat.Root, "DISK7:", 0x18, 362496, 0, "backup disk \x81");
  CatEntryPtr util = Append(k, disk, "", 0, 0, 0, "DISK7:\\UTIL");
  Append(k, util, "README.TXT", 0x20, 1234, 4660);
  Append(k, util, "OLD", 0x10, -1, 4660, "old things \x81\x9a \xC9\xCD\xBB");
  Append(k, util, "PACK.ARC", 0x20, 99, 4660);
  Append(k, util, kDeletedMarker, 0x20, 0, 0);
  CatEntryPtr pack = Append(k, disk, "", 0, 0, 0, "DISK7:\\UTIL\\PACK.ARC");
  Append(k, pack, "MEMBER.TXT", 0, 500, 4661, "in the archive");
  CatEntryPtr root = Append(k, disk, "", 0, 0, 0, "DISK7:");
  Append(k, root, "BIG.DAT", 0x21, 5000000000.0, 4661, "taxes, \"1989\"");
  Append(k, root, "TOOL.EXE", 0x20, 17, 4661);
  Append(k, k.cat.Root, "EMPTY:", 0x18, 1000000, 0);
}

// The sample catalog as a file in dir.
inline std::string WriteSample(const TempDir& dir, const std::string& name = "CATALOG.CAT") {
  Kivol k;
  BuildSample(k);
  const std::string path = dir / name;
  EXPECT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files));
  return path;
}
