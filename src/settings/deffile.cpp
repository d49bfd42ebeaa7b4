#include "settings/deffile.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/places.h"
#include "dos/dos.h"
#include "files/filelock.h"
#include "files/textfile.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/primitives.h"

namespace {

// The values the Set-defaults dialogs can give; anything else in a file is
// not taken (a width of 1000 would be written without its separating blank
// and lose every line after it on the next read).
bool IsColour(int64_t v) { return v >= 0 && v <= 15; }
bool IsSwitch(int64_t v) { return v >= -32768 && v <= 32767; }  // not 0: on
bool IsStartCol(int64_t v) { return v >= 0 && v <= 255; }       // 0: never set, as built in
bool IsWidth(int64_t v) { return v >= 1 && v <= 255; }
bool IsMark(char c) { return c == '*' || c == ' '; }

// The whitespace-separated words of a line.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) w.push_back(s.substr(i, j - i));
    i = j;
  }
  return w;
}

// Sets field from the word when it is a number ok accepts; otherwise the
// field keeps its value.
template <typename T, typename Ok>
void Take(const std::vector<std::string_view>& words, size_t i, T& field, Ok ok) {
  int64_t v = 0;
  if (i < words.size() && ParseIntegerToken(words[i], v) && ok(v)) field = static_cast<T>(v);
}

// Reads the record line by line, each line on its own: a line that is
// missing, or a value that is malformed or not one the dialogs can give,
// leaves its field as it was, and the lines after it are read all the same.
void ReadFields(TextReader& f, Defaults& d) {
  std::string text;
  // The next line, at most n characters of it; false at the file's end.
  auto line = [&](size_t n) {
    if (TextEof(f)) return false;
    ReadChars(f, n, text);
    ReadLn(f);
    return true;
  };
  constexpr size_t kNumbers = 40;  // longer number lines are malformed anyway

  if (!line(80)) return;
  if (!text.empty()) d.DefaultCatalog = text;  // a name the menu can give

  for (int i = 0; i < 9; ++i) {
    if (!line(kNumbers)) return;
    Take(Words(text), 0, d.Colors[i], IsColour);
  }

  bool* switches[5] = {&d.TitleScreen, &d.AutoSort, &d.ArchiveRead, &d.IncludeActive,
                       &d.ExcludeActive};
  for (bool* s : switches) {
    if (!line(kNumbers)) return;
    int64_t v = 0;
    auto w = Words(text);
    if (!w.empty() && ParseIntegerToken(w[0], v) && IsSwitch(v)) *s = v != 0;
  }

  for (int i = 1; i <= 7; ++i) {
    if (!line(kNumbers)) return;
    PrintItem& p = d.PrintItems[i];
    if (text.empty()) continue;
    if (IsMark(text[0])) p.Selected = text[0];
    auto w = Words(std::string_view(text).substr(1));
    Take(w, 0, p.StartCol, IsStartCol);
    Take(w, 1, p.Width, IsWidth);
  }

  // Mask texts as they stand, blanks included; an empty one is a mask the
  // file holds and gives back (it matches every name).
  for (int i = 1; i <= 9; ++i) {
    if (!line(12)) return;
    d.ExcludeList[i] = text;
    if (!line(12)) return;
    d.IncludeList[i] = text;
  }
  line(0);  // the name the file was written under
}

// A text as one line of the file: line ends (from a command line, say)
// become blanks, so that every later line stays in its place.
std::string OneLine(std::string_view t, size_t capacity) {
  std::string s(t.substr(0, capacity));
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// A bare file name (no drive, no folder) found in the user's settings folder,
// as it is spelt, else in any case of its letters; empty when it is not there.
std::string InConfigDir(std::string_view name) {
  if (name.empty() || name.find_first_of(":\\/") != std::string_view::npos) return {};
  const std::string dir = ConfigDir();
  if (dir.empty()) return {};
  std::error_code ec;
  const std::filesystem::path exact = std::filesystem::path(dir) / std::string(name);
  if (std::filesystem::is_regular_file(exact, ec)) return exact.string();
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (UpperCase(n) == UpperCase(name) && n.size() == name.size() && e.is_regular_file(ec)) return e.path().string();
  }
  return {};
}

}  // namespace

bool DefaultsHostPath(Kivol& k, std::string_view name, std::string& host) {
  std::string here;
  const UserFile at = FindUserFile(k.dos, name, here);
  if (at == UserFile::Found) {
    host = here;
    return true;
  }
  if (std::string there = InConfigDir(name); !there.empty()) {
    host = there;
    return true;
  }
  if (at != UserFile::New) return false;
  host = here;  // a new one in the current directory
  return true;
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
  bool ok = !host.empty() && CreateText(f, host, *k.dos.files);
  if (ok) {
    auto line = [&](std::string_view t) { WriteText(f, t); WriteLineEnd(f); };
    line(OneLine(d.DefaultCatalog, 80));
    for (int i = 0; i < 9; ++i) { WriteInteger(f, d.Colors[i]); WriteLineEnd(f); }
    for (bool s : {d.TitleScreen, d.AutoSort, d.ArchiveRead, d.IncludeActive, d.ExcludeActive})
      line(s ? "1" : "0");
    for (int i = 1; i <= 7; ++i) {
      // Each number right-aligned in 4, and never without a blank before it.
      WriteChar(f, d.PrintItems[i].Selected);
      for (int v : {d.PrintItems[i].StartCol, d.PrintItems[i].Width}) {
        if (v > 999 || v < -99) WriteChar(f, ' ');
        WriteInteger(f, v, 4);
      }
      WriteLineEnd(f);
    }
    for (int i = 1; i <= 9; ++i) {
      line(OneLine(d.ExcludeList[i], 12));
      line(OneLine(d.IncludeList[i], 12));
    }
    line(OneLine(name, name.size()));
    ok = CommitText(f);
    if (ok) k.set.DefStamp = StampOf(host);
  }
  if (!ok) {
    // The old file is kept as it was; say so rather than seem to succeed.
    FlushKeyboard(k.term);
    ShowMessageTakingKey(k, " ERROR WRITING THE DEFAULTS FILE -- NOT SAVED ");
    WriteMenuLine(k, 1, 23, "");
    WriteMenuLine(k, 1, 24, "");
  }
}
