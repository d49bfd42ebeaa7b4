#include "settings/deffile.h"

#include <filesystem>
#include <string>

#include "platform/config.h"
#include "platform/dos.h"
#include "platform/filelock.h"
#include "platform/textfile.h"
#include "shell/kivol.h"
#include "ui/editline.h"
#include "ui/primitives.h"

namespace {

bool ReadInt16(TextReader& f, int16_t& out) {
  int64_t v = 0;
  if (!ReadInteger(f, v) || v < -32768 || v > 32767) {
    f.error = true;
    return false;
  }
  out = static_cast<int16_t>(v);
  return true;
}

// Reads the record field by field; the first line that is missing or
// malformed ends the read, and every field from there on keeps its value.
void ReadFields(TextReader& f, Defaults& d) {
  std::string text;
  if (TextEof(f)) return;
  ReadChars(f, 80, text);
  ReadLn(f);
  d.DefaultCatalog = text;

  for (int i = 0; i < 9; ++i) {
    int16_t c;
    if (TextEof(f) || !ReadInt16(f, c)) return;
    ReadLn(f);
    // The screen has colours 0 to 15 only; any other value is not taken.
    if (c >= 0 && c <= 15) d.Colors[i] = c;
  }

  bool* switches[5] = {&d.TitleScreen, &d.AutoSort, &d.ArchiveRead, &d.IncludeActive,
                       &d.ExcludeActive};
  for (bool* s : switches) {
    int16_t v;
    if (TextEof(f) || !ReadInt16(f, v)) return;
    ReadLn(f);
    *s = v != 0;
  }

  for (int i = 1; i <= 7; ++i) {
    if (TextEof(f)) return;
    int c = ReadChar(f);
    PrintItem& p = d.PrintItems[i];
    p.Selected = c < 0 ? ' ' : static_cast<char>(c);
    if (!ReadInt16(f, p.StartCol) || !ReadInt16(f, p.Width)) return;
    ReadLn(f);
  }

  for (int i = 1; i <= 9; ++i) {
    if (TextEof(f)) return;
    ReadChars(f, 12, text);
    ReadLn(f);
    d.ExcludeList[i] = text;
    if (TextEof(f)) return;
    ReadChars(f, 12, text);
    ReadLn(f);
    d.IncludeList[i] = text;
  }
  ReadLn(f);  // the name the file was written under
}

// A bare file name (no drive, no folder) found in the user's settings folder,
// in any case of its letters; empty when it is not there.
std::string InConfigDir(std::string_view name) {
  if (name.empty() || name.find_first_of(":\\/") != std::string_view::npos) return {};
  const std::string dir = ConfigDir();
  if (dir.empty()) return {};
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (UpperCase(n) == UpperCase(name) && n.size() == name.size() && e.is_regular_file(ec)) return e.path().string();
  }
  return {};
}

}  // namespace

bool DefaultsHostPath(Kivol& k, std::string_view name, std::string& host) {
  if (UserFileHostPath(k, name, false, host)) return true;
  if (std::string there = InConfigDir(name); !there.empty()) {
    host = there;
    return true;
  }
  return UserFileHostPath(k, name, true, host);
}

void ReadDefaults(Kivol& k, std::string_view name) {
  std::string host;
  TextReader f;
  const bool named = DefaultsHostPath(k, name, host);
  if (!named || !OpenTextRead(f, host)) {
    // Missing: a file of this name that appears later is another run's.
    k.set.DefStamp = named ? StampOf(host) : FileStamp{};
    return;
  }
  k.set.DefStamp = StampOfOpenFile(f.fd, host);
  ReadFields(f, k.set.def);
  CloseText(f);
}

void WriteDefaults(Kivol& k, std::string_view name) {
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 1, 24, "");
  const Defaults& d = k.set.def;
  std::string host;
  TextWriter f;
  if (!DefaultsHostPath(k, name, host)) host.clear();
  FileLock lock;
  if (!host.empty() &&
      !MayReplaceFile(k, k.set.DefStamp, host, lock,
                      " DEFAULTS FILE CHANGED ON DISK SINCE IT WAS READ - REPLACE IT ? (Y/N) ")) {
    WriteMenuLine(k, 1, 23, "");
    WriteMenuLine(k, 1, 24, "");
    return;  // N: the file stays as it is
  }
  bool ok = !host.empty() && CreateText(f, host);
  if (ok) {
    auto line = [&](std::string_view t) { WriteText(f, t); WriteLineEnd(f); };
    line(d.DefaultCatalog);
    for (int i = 0; i < 9; ++i) { WriteInteger(f, d.Colors[i]); WriteLineEnd(f); }
    for (bool s : {d.TitleScreen, d.AutoSort, d.ArchiveRead, d.IncludeActive, d.ExcludeActive})
      line(s ? "1" : "0");
    for (int i = 1; i <= 7; ++i) {
      WriteChar(f, d.PrintItems[i].Selected);
      WriteInteger(f, d.PrintItems[i].StartCol, 4);
      WriteInteger(f, d.PrintItems[i].Width, 4);
      WriteLineEnd(f);
    }
    for (int i = 1; i <= 9; ++i) {
      line(d.ExcludeList[i]);
      line(d.IncludeList[i]);
    }
    line(name);
    ok = CommitText(f);
    if (ok) k.set.DefStamp = StampOf(host);
  }
  if (!ok) {
    // The old file is kept as it was; say so rather than seem to succeed.
    FlushKeyboard(k);
    ShowMessageTakingKey(k, " ERROR WRITING THE DEFAULTS FILE -- NOT SAVED ");
    WriteMenuLine(k, 1, 23, "");
    WriteMenuLine(k, 1, 24, "");
  }
}
